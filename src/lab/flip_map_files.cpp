// Writing the flip-time map's array.
#include "lab/flip_map_files.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendulum::lab {

namespace {

void put(std::FILE* out, const void* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, out) != size)
        throw std::runtime_error(std::string("cannot write the map: ") + std::strerror(errno));
}

} // namespace

void writeNpy(std::FILE* out, const ensemble::MapSpec& spec, const ensemble::FlipTimes& times) {
    // Magic, version 1.0, the header's length (little-endian 16 bits), then the header: a
    // Python dict literal padded with blanks and ended by a newline so that the data starts
    // at a multiple of 64 bytes.
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (";
    header += std::to_string(spec.height);
    header += ", ";
    header += std::to_string(spec.width);
    header += "), }";
    const std::size_t prefix = 10;
    const std::size_t total = (prefix + header.size() + 1 + 63) / 64 * 64;
    header.append(total - prefix - header.size() - 1, ' ');
    header += '\n';
    const std::uint16_t length = static_cast<std::uint16_t>(header.size());
    const unsigned char start[prefix] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0,
                                         static_cast<unsigned char>(length & 0xff),
                                         static_cast<unsigned char>(length >> 8)};
    put(out, start, prefix);
    put(out, header.data(), header.size());
    if constexpr (std::endian::native == std::endian::little) {
        put(out, times.data(), times.size() * sizeof(float));
    } else {
        std::vector<unsigned char> bytes(times.size() * 4);
        for (std::size_t i = 0; i < times.size(); ++i) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(times[i]);
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + static_cast<std::size_t>(b)] =
                    static_cast<unsigned char>(bits >> (8 * b));
        }
        put(out, bytes.data(), bytes.size());
    }
}

} // namespace pendulum::lab
