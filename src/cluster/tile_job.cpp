// Tile jobs on one process, and the dealer rank 0 shares with the ranks of an MPI job.
#include "cluster/tile_job.hpp"

#include "cluster/tile_dealer.hpp"

namespace pendulum::cluster {

std::optional<std::int64_t> TileDealer::deal() {
    std::lock_guard lock(mutex_);
    if (closed_ || next_ == gathering_.tiles.size())
        return std::nullopt;
    if (gathering_.stopRequested()) {
        stopped_ = true;
        closed_ = true;
        return std::nullopt;
    }
    return gathering_.tiles[next_++];
}

void TileDealer::take(std::int64_t tile, std::span<const float> cells) {
    std::lock_guard lock(takeMutex_);
    gathering_.takeTile(tile, cells);
    std::lock_guard count(mutex_);
    ++taken_;
}

void TileDealer::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::int64_t TileDealer::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool TileDealer::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

LocalTileThreads::LocalTileThreads(const TileJob& job, TileDealer& dealer)
    : job_(job), dealer_(dealer), running_(job.threads < 1 ? 1 : job.threads) {
    const int count = running_.load();
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this] { work(); });
}

LocalTileThreads::~LocalTileThreads() {
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void LocalTileThreads::work() {
    std::vector<float> cells;
    try {
        while (const std::optional<std::int64_t> tile = dealer_.deal()) {
            cells.resize(job_.tileCells(*tile));
            job_.computeTile(*tile, cells);
            dealer_.take(*tile, cells);
        }
    } catch (...) {
        std::lock_guard lock(failureMutex_);
        if (!failure_)
            failure_ = std::current_exception();
        dealer_.close();
    }
    --running_;
}

void LocalTileThreads::joinAndRethrow() {
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
    if (failure_)
        std::rethrow_exception(failure_);
}

GatheringOutcome runTilesHere(const TileJob& job, const TileGathering& gathering) {
    TileDealer dealer(gathering);
    LocalTileThreads threads(job, dealer);
    threads.joinAndRethrow();
    return {dealer.taken(), dealer.stopped()};
}

} // namespace pendulum::cluster
