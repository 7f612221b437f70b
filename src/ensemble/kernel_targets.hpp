#pragma once
// The SIMD targets the map's kernel was built for and the processor runs, and a way to
// pin the kernel to one of them (tests compare their results; benchmarks measure each).
#include <cstdint>
#include <string>
#include <vector>

namespace pendulum::ensemble {

struct KernelTarget {
    std::int64_t id;  // Highway's target bit
    std::string name; // "AVX2", "AVX3", "SSE4", "EMU128", ...
};

// Best first.
std::vector<KernelTarget> kernelTargets();
// From now on the kernel runs on `id` only (one of kernelTargets()), or again on the best
// target when `id` is 0. Not while a map is being computed.
void pinKernelTarget(std::int64_t id);

} // namespace pendulum::ensemble
