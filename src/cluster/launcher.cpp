// What the MPI launcher that started this process says of the job, from its environment.
#include <cstdlib>
#include <string>

#include "cluster/ranks.hpp"

namespace pendulum::cluster {

namespace {

// A positive count from the environment variable `name`, or 0.
int countIn(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && count > 0 && count < (1L << 30) ? static_cast<int>(count) : 0;
}

} // namespace

int launchedRankCount() {
    // Open MPI's mpirun; then a process manager speaking PMI (MPICH's, Slurm's --mpi=pmi2);
    // then PMIx under Slurm (srun --mpi=pmix), which leaves the count to Slurm's variables.
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE"})
        if (const int count = countIn(name))
            return count;
    if (std::getenv("PMIX_RANK") != nullptr) {
        for (const char* name : {"SLURM_STEP_NUM_TASKS", "SLURM_NTASKS"})
            if (const int count = countIn(name))
                return count;
        return 1;
    }
    return 0;
}

} // namespace pendulum::cluster
