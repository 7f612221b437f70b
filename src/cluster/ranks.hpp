#pragma once
// The ranks of an MPI job (Open MPI's mpirun, Slurm's srun) that compute one tile job
// together. Every rank computes tiles on its own threads; rank 0 also deals the tile
// indices out, one at a time as a rank asks (so a slower node takes fewer), gathers the
// cells of every finished tile and alone writes the outputs. A rank asks for its next
// tiles before it runs out, so it never waits for rank 0 between two tiles.
//
// A build without MPI has the same interface: there, launchedRankCount() still reads the
// launcher's environment, and making Ranks throws.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cluster/tile_job.hpp"

namespace pendulum::cluster {

// Whether this build can run as several ranks.
bool mpiBuilt();

struct Agreement {
    std::optional<int> endStatus; // the status every rank ends with; empty: the job goes on
    int differentRank = -1;       // on rank 0, the first rank whose description differs
};

// The number of ranks the job has when an MPI launcher started this process, read from the
// launcher's environment; 0 when none did.
int launchedRankCount();

class Ranks {
public:
    // Joins the job (MPI_Init). Throws std::runtime_error when that fails or the build has
    // no MPI.
    Ranks();
    // Leaves the job (MPI_Finalize); left by an exception, ends the whole job instead
    // (MPI_Abort), since the other ranks would wait for this one.
    ~Ranks();
    Ranks(const Ranks&) = delete;
    Ranks& operator=(const Ranks&) = delete;

    int rank() const;
    int size() const;
    // The ranks on this rank's machine, itself included.
    int localSize() const;

    // Every rank calls it once, before runTiles. Each rank gives the text that says what
    // it would compute (options and program version); rank 0 also the status it has come
    // to by itself (0 to go on, else the exit status every rank ends with, rank 0 having
    // said why). When a rank's text differs from rank 0's, the job ends with status 2 and
    // rank 0 learns the first such rank (to say so).
    Agreement agree(const std::string& description, int rootStatus = 0);

    // Every rank calls it after agree; rank 0 with the gathering, the others with null.
    // Returns on every rank when the job is done (or stopped, on rank 0's word).
    GatheringOutcome runTiles(const TileJob& job, const TileGathering* gathering);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pendulum::cluster
