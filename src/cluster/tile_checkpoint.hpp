#pragma once
// A checkpoint of a tile job: the cells of its finished tiles in an HDF5 file, with the
// description of the job (its options and the program's version) they belong to.
//
// HDF5 cannot leave a file readable when the process writing it dies, so a checkpoint is
// never changed in place: each save writes a whole new file beside it, syncs it to the
// disk and renames it over the old one (files::OutputFile). An interruption at any moment (a signal, SIGKILL,
// a lost node, a power cut after the sync) leaves the last complete save. A keeper batches
// the finished tiles between two saves, so saving stays a small part of the run.
//
// The file: attribute "job" (the description, one "name value" line per setting),
// dataset "tiles" (int64, the finished tiles in increasing order) and dataset "cells"
// (float32, the cells of those tiles one tile after the other).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pendulum::cluster {

// A checkpoint that cannot be used for the job asked for: of other options, not a
// checkpoint, or damaged. The text says which, naming the file.
class CheckpointRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CheckpointShape {
    std::int64_t tileCount = 0;
    std::function<std::size_t(std::int64_t tile)> tileCells;
};

// Reads the checkpoint `file` of the job described by `description` and gives each tile it
// holds to takeTile (in increasing order). Returns false, reading nothing, when there is
// no such file. Throws CheckpointRefused when the file is of another job, not a
// checkpoint or damaged, and std::runtime_error when it cannot be read.
bool readCheckpoint(const std::filesystem::path& file, const std::string& description,
                    const CheckpointShape& shape,
                    const std::function<void(std::int64_t tile, std::span<const float> cells)>& takeTile);

// Replaces `file` by a checkpoint of the finished `tiles` (in increasing order), whose
// cells readTile copies out. Throws std::runtime_error naming the file when it cannot.
void writeCheckpoint(const std::filesystem::path& file, const std::string& description,
                     const CheckpointShape& shape, std::span<const std::int64_t> tiles,
                     const std::function<void(std::int64_t tile, std::span<float> cells)>& readTile);

// Keeps the checkpoint of a running job: told of each finished tile, it saves the file in
// a thread of its own: at the first finished tile (so a folder that cannot hold it shows
// at once), then as often as keeps the saves to a small share of the time (at least a
// second apart, and twenty times as long apart as the last save took).
class CheckpointKeeper {
public:
    // `finished` are the tiles the checkpoint already holds. readTile is called from the
    // keeper's thread, for finished tiles only.
    CheckpointKeeper(std::filesystem::path file, std::string description, CheckpointShape shape,
                     std::function<void(std::int64_t tile, std::span<float> cells)> readTile,
                     std::vector<std::int64_t> finished);
    // Waits for a save under way.
    ~CheckpointKeeper();
    CheckpointKeeper(const CheckpointKeeper&) = delete;
    CheckpointKeeper& operator=(const CheckpointKeeper&) = delete;

    // Notes a finished tile, whose cells readTile can now copy; may start a save.
    void tileFinished(std::int64_t tile);
    // Saves every finished tile that the file does not hold yet, and waits for it. Throws
    // std::runtime_error when this or an earlier save failed.
    void flush();

    std::int64_t finishedCount() const;

private:
    void save(std::vector<std::int64_t> tiles);

    std::filesystem::path file_;
    std::string description_;
    CheckpointShape shape_;
    std::function<void(std::int64_t, std::span<float>)> readTile_;

    mutable std::mutex mutex_;
    std::condition_variable saved_;
    std::vector<std::int64_t> finished_;
    std::size_t savedCount_ = 0; // of finished_, how many the file holds
    bool saving_ = false;
    bool anySaved_ = false;
    std::exception_ptr failure_;
    std::chrono::steady_clock::time_point lastSaveEnd_;
    std::chrono::steady_clock::duration lastSaveTook_{};
    std::thread saver_;
};

} // namespace pendulum::cluster
