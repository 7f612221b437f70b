// Tile jobs on one process, and the dealer rank 0 shares with the ranks of an MPI job.
#include "cluster/tile_job.hpp"

#include "cluster/tile_dealer.hpp"

namespace pendulum::cluster {

std::optional<std::int64_t> TileDealer::deal() {
    std::lock_guard lock(mutex_);
    // Tested before stopRequested, so a stop that comes when every tile is dealt does not mark the
    // run as stopped.
    if (closed_ || next_ == gathering_.tiles.size())
        return std::nullopt;
    // Asked with mutex_ held, so the callback must not call back into the dealer.
    if (gathering_.stopRequested()) {
        stopped_ = true;
        closed_ = true;
        return std::nullopt;
    }
    return gathering_.tiles[next_++];
}

void TileDealer::take(std::int64_t tile, std::span<const float> cells) {
    // A separate mutex lets other threads get tiles during a slow takeTile. Where both are held,
    // takeMutex_ comes first. A tile whose takeTile throws is not counted.
    std::lock_guard lock(takeMutex_);
    gathering_.takeTile(tile, cells);
    std::lock_guard count(mutex_);
    ++taken_;
}

void TileDealer::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

void TileDealer::look() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTick_ >= std::chrono::milliseconds(100)) {
        lastTick_ = now;
        gathering_.onTick();
    }
    if (stopNoted_ || !gathering_.stopRequested())
        return;
    {
        std::lock_guard lock(mutex_);
        // With 10 tiles all dealt, next_ is 10 and a stop now cuts nothing short. A stop that
        // deal() already recorded is kept.
        stopped_ = stopped_ || next_ < gathering_.tiles.size();
        closed_ = true;
    }
    stopNoted_ = true;
    // Waits for a takeTile under way, so onStop never overlaps one.
    std::lock_guard lock(takeMutex_);
    gathering_.onStop();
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
    // Copied because threads already started may lower running_ while the loop still creates
    // others.
    const int count = running_;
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
        // The other threads finish the tile in hand and then get no more.
        dealer_.close();
    }
    // Reached after a failure too; otherwise waitFor would never report the end.
    std::lock_guard lock(runningMutex_);
    if (--running_ == 0)
        allFinished_.notify_all();
}

bool LocalTileThreads::waitFor(std::chrono::milliseconds longest) {
    std::unique_lock lock(runningMutex_);
    return allFinished_.wait_for(lock, longest, [this] { return running_ == 0; });
}

void LocalTileThreads::joinAndRethrow() {
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
    // Read without its mutex, as every thread that could write it has been joined.
    if (failure_)
        std::rethrow_exception(failure_);
}

GatheringOutcome runTilesHere(const TileJob& job, const TileGathering& gathering) {
    TileDealer dealer(gathering);
    LocalTileThreads threads(job, dealer);
    while (!threads.waitFor(std::chrono::milliseconds(1)))
        dealer.look();
    dealer.look(); // a stop the threads met when they finished
    threads.joinAndRethrow();
    return {dealer.taken(), dealer.stopped()};
}

} // namespace pendulum::cluster
