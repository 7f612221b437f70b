#pragma once
// The flip-time map as a tile job: computed by this process's threads or by the ranks of an
// MPI job (mpirun, srun), and kept tile by tile in a checkpoint when one is asked for, so
// that a run interrupted at any moment continues from its finished tiles. Which process
// computes a tile, and whether it came from a checkpoint, never changes its bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ensemble/flip_map.hpp"

namespace pendulum::cluster {
class Ranks;
}

namespace pendulum::lab {

// What a map's cells depend on, one "name value" line each, the program's version
// included: a checkpoint or a rank of other settings is refused.
std::string mapDescription(const ensemble::MapGrid& grid);

struct MapJobSettings {
    ensemble::MapGrid grid;
    int threads = 1;                    // on each rank
    std::filesystem::path checkpoint;   // empty: none
};

struct MapJobOutcome {
    // The whole map, on the process that writes the outputs (rank 0) once every tile is in.
    std::optional<ensemble::FlipTimes> times;
    // Without a map: the exit status (0 on the ranks that only computed, 1 interrupted or
    // failed, 2 a checkpoint of other options), the reason already said on standard error.
    int status = 0;
    // The checkpoint could not be written: said on standard error; the map is still given.
    bool checkpointFailed = false;
};

// Computes the map: on `ranks` when given (every rank calls it), else on this process.
// Progress goes to `progress` (cells done, cells) about ten times a second on the process
// that gathers; stopRequested() ends the dealing of tiles, and then the checkpoint keeps
// the tiles finished so far.
MapJobOutcome computeMapJob(const MapJobSettings& settings, cluster::Ranks* ranks,
                            const ensemble::ProgressReport& progress);

} // namespace pendulum::lab
