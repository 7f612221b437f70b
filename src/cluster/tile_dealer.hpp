#pragma once
// Inside the cluster library: rank 0's (or the lone process's) side of a tile job. The
// dealer gives out the gathering's tiles one at a time and passes finished ones on to
// takeTile, one at a time; local threads compute tiles it deals out beside any remote
// ranks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "cluster/tile_job.hpp"

namespace pendulum::cluster {

class TileDealer {
public:
    explicit TileDealer(const TileGathering& gathering) : gathering_(gathering) {}

    // The next tile to compute, or empty when none is left or the gathering asks to stop.
    std::optional<std::int64_t> deal();
    // Passes a finished tile on to takeTile.
    void take(std::int64_t tile, std::span<const float> cells);
    // Ends the dealing: no further tile is dealt out (after a failure).
    void close();
    // On the gathering's main thread, often: calls onTick about ten times a second, and
    // once the gathering asks to stop, ends the dealing and calls onStop (once).
    void look();

    std::int64_t taken() const;
    bool stopped() const;

private:
    const TileGathering& gathering_;
    mutable std::mutex mutex_;
    std::size_t next_ = 0;
    std::int64_t taken_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
    bool stopNoted_ = false; // onStop was called
    std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now();
    std::mutex takeMutex_;
};

// `threads` threads that compute the tiles the dealer deals out and hand them back to it.
// The first exception any of them meets closes the dealer; rethrow() throws it again.
class LocalTileThreads {
public:
    LocalTileThreads(const TileJob& job, TileDealer& dealer);
    // Waits for the threads.
    ~LocalTileThreads();
    LocalTileThreads(const LocalTileThreads&) = delete;
    LocalTileThreads& operator=(const LocalTileThreads&) = delete;

    // Whether every thread has finished, waiting at most `longest` for it.
    bool waitFor(std::chrono::milliseconds longest);
    // Waits for every thread, then throws the first exception one met, if any.
    void joinAndRethrow();

private:
    void work();

    const TileJob& job_;
    TileDealer& dealer_;
    std::mutex runningMutex_;
    std::condition_variable allFinished_;
    int running_;
    std::mutex failureMutex_;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

} // namespace pendulum::cluster
