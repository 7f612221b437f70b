// The ranks of an MPI job computing one tile job.
//
// Messages, all on MPI_COMM_WORLD:
//   work (a rank → rank 0): the index of a finished tile and its cells, or -1 and no cells;
//        either way it asks for one tile more.
//   deal (rank 0 → a rank): the index of the tile to compute, or -1 when none is left.
// A rank with T threads starts by asking for T + 1 tiles: one waits while the threads
// compute, so a thread that finishes starts its next tile at once. Rank 0 answers every
// work message, and knows how many more each rank will send: the T + 1 first ones and one
// for each tile dealt to it; a rank is done when all were answered.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cluster/ranks.hpp"
#include "cluster/tile_dealer.hpp"

namespace pendulum::cluster {

namespace {

constexpr int workTag = 11;
constexpr int dealTag = 12;
constexpr std::int64_t noTile = -1;
// How long a rank's main thread waits between two looks for a message: short just after
// something happened (a reply is due soon), then twice as long at each look that finds
// nothing, up to a limit still short beside a tile; so that waiting costs next to no CPU.
using Pause = std::chrono::microseconds;
constexpr Pause shortestPause{50};
constexpr Pause longestRootPause{2000};
constexpr Pause longestWorkerPause{20000};
constexpr auto threadsPause = std::chrono::milliseconds(1);

Pause longer(Pause pause, Pause longest) { return std::min(pause * 2, longest); }

void check(int result, const char* what) {
    if (result != MPI_SUCCESS)
        throw std::runtime_error(std::string("MPI: ") + what + " failed");
}

// A work message: the tile index, then its cells.
std::vector<std::byte> workMessage(std::int64_t tile, std::span<const float> cells) {
    std::vector<std::byte> message(sizeof tile + cells.size_bytes());
    std::memcpy(message.data(), &tile, sizeof tile);
    if (!cells.empty())
        std::memcpy(message.data() + sizeof tile, cells.data(), cells.size_bytes());
    return message;
}

void send(const std::vector<std::byte>& message, int rank, int tag) {
    check(MPI_Send(message.data(), static_cast<int>(message.size()), MPI_BYTE, rank, tag,
                   MPI_COMM_WORLD),
          "MPI_Send");
}

// A rank that meets an error it cannot hand to rank 0 says so and ends the whole job.
[[noreturn]] void abortJob(int rank, const std::string& why) {
    std::cerr << "pendulum: rank " << rank << ": " << why << '\n';
    std::cerr.flush();
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::abort();
}

} // namespace

struct Ranks::State {
    int rank = 0;
    int size = 1;
    int localSize = 1;
};

bool mpiBuilt() { return true; }

Ranks::Ranks() : state_(std::make_unique<State>()) {
    int provided = 0;
    // Only the main thread of a rank calls MPI; the threads that compute tiles never do.
    check(MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
    if (provided < MPI_THREAD_FUNNELED) {
        MPI_Finalize();
        throw std::runtime_error("MPI: this MPI library cannot run threads beside it");
    }
    MPI_Comm_rank(MPI_COMM_WORLD, &state_->rank);
    MPI_Comm_size(MPI_COMM_WORLD, &state_->size);
    MPI_Comm machine = MPI_COMM_NULL;
    if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, state_->rank, MPI_INFO_NULL, &machine) ==
            MPI_SUCCESS &&
        machine != MPI_COMM_NULL) {
        MPI_Comm_size(machine, &state_->localSize);
        MPI_Comm_free(&machine);
    }
}

Ranks::~Ranks() {
    // Left by an exception (rank 0 out of memory for the map, say), this rank cannot tell
    // the others, which would wait for it for ever: the job ends instead.
    if (std::uncaught_exceptions() > 0 && state_->size > 1) {
        std::cerr << "pendulum: rank " << state_->rank << " failed; the job ends\n";
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
    MPI_Finalize();
}

int Ranks::rank() const { return state_->rank; }
int Ranks::size() const { return state_->size; }
int Ranks::localSize() const { return state_->localSize; }

Agreement Ranks::agree(const std::string& description, int rootStatus) {
    const int size = state_->size;
    const bool root = state_->rank == 0;
    int length = static_cast<int>(description.size());
    std::vector<int> lengths(root ? size : 0);
    check(MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD),
          "MPI_Gather");
    std::vector<int> offsets(lengths.size());
    std::size_t total = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        offsets[i] = static_cast<int>(total);
        total += static_cast<std::size_t>(lengths[i]);
    }
    std::string all(total, '\0');
    check(MPI_Gatherv(description.data(), length, MPI_CHAR, all.data(), lengths.data(),
                      offsets.data(), MPI_CHAR, 0, MPI_COMM_WORLD),
          "MPI_Gatherv");
    Agreement agreement;
    int status = root ? rootStatus : 0;
    if (root && status == 0) {
        for (int r = 1; r < size; ++r) {
            const std::size_t i = static_cast<std::size_t>(r);
            if (all.compare(static_cast<std::size_t>(offsets[i]),
                            static_cast<std::size_t>(lengths[i]), description) != 0) {
                agreement.differentRank = r;
                status = 2;
                break;
            }
        }
    }
    check(MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD), "MPI_Bcast");
    if (status != 0)
        agreement.endStatus = status;
    return agreement;
}

namespace {

// Rank 0: deals tiles to its own threads and to every other rank, and takes their cells.
GatheringOutcome runRoot(const TileJob& job, const TileGathering& gathering, int size) {
    int ownAsks = 0;
    std::vector<int> asks(static_cast<std::size_t>(size));
    check(MPI_Gather(&ownAsks, 1, MPI_INT, asks.data(), 1, MPI_INT, 0, MPI_COMM_WORLD),
          "MPI_Gather");
    // Work messages each rank will still send.
    std::vector<std::int64_t> expected(asks.begin(), asks.end());
    int ranksAtWork = 0;
    for (int r = 1; r < size; ++r)
        ranksAtWork += expected[static_cast<std::size_t>(r)] > 0;

    TileDealer dealer(gathering);
    LocalTileThreads threads(job, dealer);
    std::exception_ptr failure;
    std::vector<std::byte> message;
    Pause pause = shortestPause;
    while (ranksAtWork > 0) {
        dealer.look();
        int arrived = 0;
        MPI_Status status{};
        check(MPI_Iprobe(MPI_ANY_SOURCE, workTag, MPI_COMM_WORLD, &arrived, &status), "MPI_Iprobe");
        if (!arrived) {
            std::this_thread::sleep_for(pause);
            pause = longer(pause, longestRootPause);
            continue;
        }
        pause = shortestPause;
        int bytes = 0;
        MPI_Get_count(&status, MPI_BYTE, &bytes);
        const int source = status.MPI_SOURCE;
        message.resize(static_cast<std::size_t>(bytes));
        check(MPI_Recv(message.data(), bytes, MPI_BYTE, source, workTag, MPI_COMM_WORLD,
                       MPI_STATUS_IGNORE),
              "MPI_Recv");
        std::int64_t tile = noTile;
        if (message.size() < sizeof tile)
            abortJob(0, "a work message from rank " + std::to_string(source) + " is too short");
        std::memcpy(&tile, message.data(), sizeof tile);
        if (tile != noTile) {
            const std::size_t cells = (message.size() - sizeof tile) / sizeof(float);
            if (tile < 0 || tile >= job.tileCount || cells != job.tileCells(tile) ||
                message.size() != sizeof tile + cells * sizeof(float))
                abortJob(0, "rank " + std::to_string(source) + " sent tile " +
                                std::to_string(tile) + " with cells that do not fit it");
            if (!failure) {
                std::vector<float> values(cells);
                std::memcpy(values.data(), message.data() + sizeof tile, cells * sizeof(float));
                try {
                    dealer.take(tile, values);
                } catch (...) {
                    failure = std::current_exception();
                    dealer.close();
                }
            }
        }
        std::int64_t& left = expected[static_cast<std::size_t>(source)];
        --left;
        const std::optional<std::int64_t> next = dealer.deal();
        const std::int64_t reply = next ? *next : noTile;
        if (next)
            ++left;
        check(MPI_Send(&reply, 1, MPI_INT64_T, source, dealTag, MPI_COMM_WORLD), "MPI_Send");
        if (left == 0)
            --ranksAtWork;
    }
    while (!threads.waitFor(threadsPause))
        dealer.look();
    dealer.look(); // a stop the threads met when they finished
    threads.joinAndRethrow();
    if (failure)
        std::rethrow_exception(failure);
    return {dealer.taken(), dealer.stopped()};
}

// Any other rank: asks rank 0 for tiles, computes them on its threads, sends them back.
void runWorker(const TileJob& job, int rank) {
    const int threadCount = job.threads < 1 ? 1 : job.threads;
    int asks = threadCount + 1;
    check(MPI_Gather(&asks, 1, MPI_INT, nullptr, 0, MPI_INT, 0, MPI_COMM_WORLD), "MPI_Gather");

    std::mutex mutex;
    std::condition_variable tileDealt;
    std::condition_variable tileDone;
    std::deque<std::int64_t> dealt;
    std::deque<std::pair<std::int64_t, std::vector<float>>> done;
    int computing = 0;
    bool ending = false;
    std::exception_ptr failure;

    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            while (true) {
                tileDealt.wait(lock, [&] { return ending || !dealt.empty(); });
                if (dealt.empty())
                    return;
                const std::int64_t tile = dealt.front();
                dealt.pop_front();
                ++computing;
                lock.unlock();
                std::vector<float> cells;
                std::exception_ptr error;
                try {
                    cells.resize(job.tileCells(tile));
                    job.computeTile(tile, cells);
                } catch (...) {
                    error = std::current_exception();
                }
                lock.lock();
                --computing;
                if (error && !failure)
                    failure = error;
                if (!error)
                    done.emplace_back(tile, std::move(cells));
                tileDone.notify_one();
            }
        });
    }
    auto endThreads = [&] {
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        tileDealt.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    };

    try {
        const std::vector<std::byte> ask = workMessage(noTile, {});
        for (int i = 0; i < asks; ++i)
            send(ask, 0, workTag);
        std::int64_t unanswered = asks;
        Pause pause = shortestPause;
        while (true) {
            std::deque<std::pair<std::int64_t, std::vector<float>>> finished;
            {
                std::unique_lock lock(mutex);
                tileDone.wait_for(lock, pause, [&] { return !done.empty() || failure; });
                if (failure)
                    std::rethrow_exception(failure);
                finished.swap(done);
            }
            pause = finished.empty() ? longer(pause, longestWorkerPause) : shortestPause;
            for (const auto& [tile, cells] : finished) {
                send(workMessage(tile, cells), 0, workTag);
                ++unanswered;
            }
            while (true) {
                int arrived = 0;
                check(MPI_Iprobe(0, dealTag, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE),
                      "MPI_Iprobe");
                if (!arrived)
                    break;
                std::int64_t tile = noTile;
                check(MPI_Recv(&tile, 1, MPI_INT64_T, 0, dealTag, MPI_COMM_WORLD,
                               MPI_STATUS_IGNORE),
                      "MPI_Recv");
                --unanswered;
                pause = shortestPause;
                if (tile != noTile) {
                    std::lock_guard lock(mutex);
                    dealt.push_back(tile);
                    tileDealt.notify_one();
                }
            }
            std::lock_guard lock(mutex);
            if (unanswered == 0 && dealt.empty() && computing == 0 && done.empty())
                break;
        }
    } catch (const std::exception& error) {
        endThreads();
        abortJob(rank, error.what());
    } catch (...) {
        endThreads();
        abortJob(rank, "a tile could not be computed");
    }
    endThreads();
}

} // namespace

GatheringOutcome Ranks::runTiles(const TileJob& job, const TileGathering* gathering) {
    if (state_->rank == 0)
        return runRoot(job, *gathering, state_->size);
    runWorker(job, state_->rank);
    return {};
}

} // namespace pendulum::cluster
