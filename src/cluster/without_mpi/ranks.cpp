// A build without MPI: one process alone computes a tile job (tile_job.hpp).
#include "cluster/ranks.hpp"

namespace pendulum::cluster {

struct Ranks::State {};

bool mpiBuilt() { return false; }

Ranks::Ranks() { throw std::runtime_error("this build of the program has no MPI"); }
Ranks::~Ranks() = default;
int Ranks::rank() const { return 0; }
int Ranks::size() const { return 1; }
int Ranks::localSize() const { return 1; }
Agreement Ranks::agree(const std::string&, int rootStatus) {
    return {rootStatus != 0 ? std::optional<int>(rootStatus) : std::nullopt, -1};
}
GatheringOutcome Ranks::runTiles(const TileJob& job, const TileGathering* gathering) {
    return runTilesHere(job, *gathering);
}

} // namespace pendulum::cluster
