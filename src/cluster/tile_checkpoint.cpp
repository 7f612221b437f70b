// Checkpoints of tile jobs in HDF5 files, written whole and renamed into place.
#include "cluster/tile_checkpoint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

#include "files/output_file.hpp"

namespace pendulum::cluster {

namespace {

namespace fs = std::filesystem;

constexpr const char* jobAttribute = "job";
constexpr const char* tilesDataset = "tiles";
constexpr const char* cellsDataset = "cells";
// Cells copied out and written at a time: a few megabytes, however large the job.
constexpr std::size_t cellsPerWrite = std::size_t{1} << 20;

std::string quoted(const fs::path& file) { return "\"" + file.string() + "\""; }

// HDF5 prints its error stack on every failed call unless told not to; the failures here
// are reported in a sentence of our own. The previous setting is put back afterwards.
class QuietHdf5 {
public:
    // The previous handler and its data are read before being replaced; in the other order the
    // destructor would put back the silence itself.
    QuietHdf5() {
        H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }
    QuietHdf5(const QuietHdf5&) = delete;
    QuietHdf5& operator=(const QuietHdf5&) = delete;

private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

// An HDF5 identifier, closed with its own close function.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // HDF5 returns a negative identifier from a failed call, and there is then nothing to close.
    ~Handle() {
        if (id_ >= 0)
            close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }
    // Closes now; false when the close failed (for a file, when its last data could not be
    // written).
    bool close() {
        // The identifier is taken out first, so the destructor does not close it a second time,
        // even when this close failed. An identifier already closed or never valid counts as
        // success.
        const hid_t id = std::exchange(id_, -1);
        return id < 0 || close_(id) >= 0;
    }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// The description's lines as (name, value); a line without a blank is all name.
Settings settingsOf(const std::string& description) {
    Settings settings;
    std::istringstream lines(description);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first blank splits, so a value may hold blanks of its own: "size 512x512" gives
        // "size" and "512x512".
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            settings.emplace_back(line, "");
        else
            settings.emplace_back(line.substr(0, blank), line.substr(blank + 1));
    }
    return settings;
}

// The result points into `settings` and lasts no longer than that vector. Of a repeated name, the
// first value is found.
const std::string* valueOf(const Settings& settings, const std::string& name) {
    for (const auto& setting : settings)
        if (setting.first == name)
            return &setting.second;
    return nullptr;
}

// "size 256x256 there, 512x512 here": the first setting in which two descriptions differ.
std::string firstDifference(const std::string& there, const std::string& here) {
    const Settings thoseSettings = settingsOf(there);
    const Settings theseSettings = settingsOf(here);
    // This pass goes in the order of the present job and catches changed values and names new to
    // it. Names found only in the checkpoint need the second loop below.
    for (const auto& setting : theseSettings) {
        const std::string* value = valueOf(thoseSettings, setting.first);
        if (value == nullptr)
            return setting.first + " not set there, " + setting.second + " here";
        if (*value != setting.second)
            return setting.first + " " + *value + " there, " + setting.second + " here";
    }
    for (const auto& setting : thoseSettings)
        if (valueOf(theseSettings, setting.first) == nullptr)
            return setting.first + " " + setting.second + " there, not set here";
    // Reached when each name has an equal value on the other side, as for "a 1", "b 2" against "b
    // 2", "a 1". The caller compares whole strings, so the order of the lines counts.
    return "the same settings in another order";
}

[[noreturn]] void damaged(const fs::path& file, const std::string& what) {
    throw CheckpointRefused(quoted(file) + " is a damaged checkpoint (" + what +
                            "): remove it to start afresh");
}

// The short messages thrown here are not meant for the user: readCheckpoint catches them and
// throws a sentence naming the file.
std::string readStringAttribute(hid_t object, const char* name) {
    Handle attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    if (!attribute.valid())
        throw std::runtime_error("no attribute");
    Handle type(H5Aget_type(attribute.get()), H5Tclose);
    // A variable-length string is read as a pointer instead of characters, which would not fit the
    // buffer below.
    if (H5Tget_class(type.get()) != H5T_STRING || H5Tis_variable_str(type.get()) > 0)
        throw std::runtime_error("not a fixed-length string");
    const std::size_t length = H5Tget_size(type.get());
    // Room for the terminating zero the C string type adds in memory.
    std::string text(length + 1, '\0');
    // The memory type is one byte longer than the stored one because a C string type keeps its
    // last byte for the zero. Reading a 3-byte "job" into 3 bytes would lose the "b"; into 4 bytes
    // it arrives whole.
    Handle memoryType(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(memoryType.get(), length + 1);
    if (length > 0 && H5Aread(attribute.get(), memoryType.get(), text.data()) < 0)
        throw std::runtime_error("unreadable");
    // Removes the added terminator and any padding, so an empty text, stored as a single zero
    // byte, comes back empty.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

void writeStringAttribute(hid_t object, const char* name, const std::string& text) {
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    // HDF5 refuses a string type of size 0, so an empty text takes one byte.
    H5Tset_size(type.get(), std::max<std::size_t>(text.size(), 1));
    // Null padding lets the characters fill the whole size, with no byte set aside for a
    // terminator.
    H5Tset_strpad(type.get(), H5T_STR_NULLPAD);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                     H5Aclose);
    std::string stored = text;
    stored.resize(std::max<std::size_t>(text.size(), 1), '\0');
    if (!attribute.valid() || H5Awrite(attribute.get(), type.get(), stored.data()) < 0)
        throw std::runtime_error("attribute");
}

// The length of a one-dimensional dataset, or -1 when it is not one.
std::int64_t lengthOf(hid_t dataset) {
    Handle space(H5Dget_space(dataset), H5Sclose);
    // A scalar has 0 dimensions and a table 2. Both must be turned away before the extent is read,
    // since `length` has room for one dimension only.
    if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1)
        return -1;
    hsize_t length = 0;
    H5Sget_simple_extent_dims(space.get(), &length, nullptr);
    return static_cast<std::int64_t>(length);
}

// Reads `count` elements of a one-dimensional dataset from `start`.
bool readRange(hid_t dataset, hid_t memoryType, hsize_t start, hsize_t count, void* into) {
    // A checkpoint without tiles is valid, and an empty vector may give a null pointer, so HDF5 is
    // not called for it.
    if (count == 0)
        return true;
    Handle fileSpace(H5Dget_space(dataset), H5Sclose);
    Handle memorySpace(H5Screate_simple(1, &count, nullptr), H5Sclose);
    // The selection is in the file only; the memory side is a plain run of `count` elements. Start
    // 300 and count 100 move elements 300 to 399 to or from the beginning of the buffer.
    H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr);
    return H5Dread(dataset, memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, into) >= 0;
}

// The counterpart of readRange. The dataset already has its full length, so a range written here
// must lie within it.
bool writeRange(hid_t dataset, hid_t memoryType, hsize_t start, hsize_t count, const void* from) {
    if (count == 0)
        return true;
    Handle fileSpace(H5Dget_space(dataset), H5Sclose);
    Handle memorySpace(H5Screate_simple(1, &count, nullptr), H5Sclose);
    H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr);
    return H5Dwrite(dataset, memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT, from) >= 0;
}

// The length is fixed at creation, so callers must know the total beforehand. The caller checks
// valid(), as a failed creation gives an invalid handle and no exception.
Handle createDataset(hid_t file, const char* name, hid_t type, hsize_t length) {
    Handle space(H5Screate_simple(1, &length, nullptr), H5Sclose);
    return Handle(H5Dcreate2(file, name, type, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                  H5Dclose);
}

} // namespace

// The checks go from the file's existence to its job, then its shape, and takeTile is first called
// when all of them have passed. A read error in the cells can still throw after some tiles were
// handed over, so a caller that catches it holds part of the checkpoint.
bool readCheckpoint(const fs::path& file, const std::string& description,
                    const CheckpointShape& shape,
                    const std::function<void(std::int64_t, std::span<const float>)>& takeTile) {
    struct stat status {};
    // Only a missing file means a fresh start. Any other error throws, since taking it for a
    // missing file would let the next save replace a checkpoint that exists.
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return false;
        throw std::runtime_error("cannot read " + quoted(file) + ": " + std::strerror(errno));
    }
    // Asked before HDF5 opens the file, so that missing permission is reported with the system's
    // reason and not as a file of the wrong kind.
    if (::access(file.c_str(), R_OK) != 0)
        throw std::runtime_error("cannot read " + quoted(file) + ": " + std::strerror(errno));
    // Declared before the handles, so it is destroyed after them and errors while they close stay
    // quiet too.
    QuietHdf5 quiet;
    // The file type is tested first, which keeps HDF5 from opening a pipe or device. H5Fis_hdf5
    // gives 0 for another format and a negative value for an error, and both are refused.
    if (!S_ISREG(status.st_mode) || H5Fis_hdf5(file.c_str()) <= 0)
        throw CheckpointRefused(quoted(file) + " is not a checkpoint (not an HDF5 file)");
    Handle hdf5(H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!hdf5.valid())
        damaged(file, "HDF5 cannot open it");
    std::string there;
    try {
        there = readStringAttribute(hdf5.get(), jobAttribute);
    } catch (const std::runtime_error&) {
        throw CheckpointRefused(quoted(file) + " is not a checkpoint (an HDF5 file without its "
                                "\"job\" attribute)");
    }
    if (there != description)
        throw CheckpointRefused(quoted(file) + " is the checkpoint of other options (" +
                                firstDifference(there, description) +
                                "): give the same options to go on with it, or another file");

    Handle tiles(H5Dopen2(hdf5.get(), tilesDataset, H5P_DEFAULT), H5Dclose);
    Handle cells(H5Dopen2(hdf5.get(), cellsDataset, H5P_DEFAULT), H5Dclose);
    if (!tiles.valid() || !cells.valid())
        damaged(file, "no \"tiles\" or \"cells\"");
    const std::int64_t tileCount = lengthOf(tiles.get());
    const std::int64_t cellCount = lengthOf(cells.get());
    // The bound on tileCount also limits the vector allocated next, whatever length the file
    // claims.
    if (tileCount < 0 || cellCount < 0 || tileCount > shape.tileCount)
        damaged(file, "\"tiles\" or \"cells\" of the wrong shape");
    std::vector<std::int64_t> finished(static_cast<std::size_t>(tileCount));
    if (!readRange(tiles.get(), H5T_NATIVE_INT64, 0, static_cast<hsize_t>(tileCount), finished.data()))
        damaged(file, "\"tiles\" unreadable");
    std::int64_t expectedCells = 0;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        // Strictly increasing order rules out duplicates: 3, 3 is refused like 3, 2. The range is
        // checked before tileCells is called, which is defined only for indices of the job.
        if (finished[i] < 0 || finished[i] >= shape.tileCount || (i > 0 && finished[i] <= finished[i - 1]))
            damaged(file, "a tile out of order or out of range");
        expectedCells += static_cast<std::int64_t>(shape.tileCells(finished[i]));
    }
    // The file stores no length per tile, so the sum is the one check that the cells match the
    // index list. Tiles of 100 and 60 cells need exactly 160.
    if (expectedCells != cellCount)
        damaged(file, "\"cells\" of another length than its tiles");

    std::vector<float> values;
    // Each tile's place follows from the lengths of those before it: with 100 and 60 cells, the
    // first is read from 0 and the second from 100.
    hsize_t offset = 0;
    for (const std::int64_t tile : finished) {
        values.resize(shape.tileCells(tile));
        if (!readRange(cells.get(), H5T_NATIVE_FLOAT, offset, values.size(), values.data()))
            damaged(file, "\"cells\" unreadable");
        offset += values.size();
        // The buffer is used again for the next tile, so takeTile must copy what it wants to keep.
        takeTile(tile, values);
    }
    return true;
}

// The order of `tiles` is not checked here, but readCheckpoint refuses a file whose tiles are not
// strictly increasing.
void writeCheckpoint(const fs::path& file, const std::string& description,
                     const CheckpointShape& shape, std::span<const std::int64_t> tiles,
                     const std::function<void(std::int64_t, std::span<float>)>& readTile) {
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write the checkpoint " + quoted(file) + ": " + why);
    };
    std::optional<files::OutputFile> output;
    try {
        // A device or pipe under the name is replaced: a checkpoint is read back as a file.
        output.emplace(file.string(), files::SpecialFile::Replaced);
    } catch (const files::FileError& error) {
        fail(std::strerror(error.systemError()));
    }
    if (output->inPlace())
        fail("standard output cannot hold a checkpoint");

    // The dataset is created at its final length, so the cells are counted before any is copied.
    // tileCells must give the same count again in the loop below.
    hsize_t cellCount = 0;
    for (const std::int64_t tile : tiles)
        cellCount += shape.tileCells(tile);
    {
        // This block ends before the commit, so the HDF5 file is closed, with its data handed to
        // the system, before it is synced and renamed.
        QuietHdf5 quiet;
        Handle hdf5(H5Fcreate(output->temporaryPath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                    H5Fclose);
        if (!hdf5.valid())
            fail("HDF5 cannot create it");
        try {
            writeStringAttribute(hdf5.get(), jobAttribute, description);
        } catch (const std::runtime_error&) {
            fail("HDF5 cannot write its attributes");
        }
        // The types in the file are fixed as little-endian, while the writes name native types;
        // HDF5 converts, so the file reads the same on any machine.
        Handle tileSet = createDataset(hdf5.get(), tilesDataset, H5T_STD_I64LE, tiles.size());
        Handle cellSet = createDataset(hdf5.get(), cellsDataset, H5T_IEEE_F32LE, cellCount);
        if (!tileSet.valid() || !cellSet.valid() ||
            !writeRange(tileSet.get(), H5T_NATIVE_INT64, 0, tiles.size(), tiles.data()))
            fail("HDF5 cannot write it");
        std::vector<float> batch;
        batch.reserve(cellsPerWrite);
        hsize_t written = 0;
        auto writeBatch = [&] {
            if (!writeRange(cellSet.get(), H5T_NATIVE_FLOAT, written, batch.size(), batch.data()))
                fail("HDF5 cannot write it (is the disk full?)");
            written += batch.size();
            batch.clear();
        };
        for (const std::int64_t tile : tiles) {
            const std::size_t count = shape.tileCells(tile);
            // The batch goes out before a tile that would overfill it: 1,000,000 cells waiting and
            // 65,536 more exceed 1,048,576. A tile larger than the limit still gets in whole, as a
            // batch of its own.
            if (!batch.empty() && batch.size() + count > cellsPerWrite)
                writeBatch();
            const std::size_t at = batch.size();
            // Resized before the span is made, because growing may move the storage and leave an
            // earlier span dangling.
            batch.resize(at + count);
            readTile(tile, std::span<float>(batch).subspan(at, count));
        }
        // The loop writes only when the next tile does not fit, so the last batch is always left
        // for here.
        writeBatch();
        // The datasets are closed before the file. By default HDF5 puts off the real closing while
        // objects in the file are open, and hdf5.close() would then succeed before the last data
        // was written.
        tileSet.close();
        cellSet.close();
        if (!hdf5.close())
            fail("HDF5 cannot finish it (is the disk full?)");
    }
    // Synced and renamed over the last checkpoint; until then that one stays as it was,
    // and an uncommitted temporary is removed (by the next writer in the folder when this
    // process was killed).
    try {
        output->commit();
    } catch (const files::FileError& error) {
        fail(std::strerror(error.systemError()));
    }
}

// savedCount_ is taken from finished_ after the move, which works because finished_ is declared
// before it in the class. Starting equal, they make flush() do nothing until a new tile finishes.
CheckpointKeeper::CheckpointKeeper(fs::path file, std::string description, CheckpointShape shape,
                                   std::function<void(std::int64_t, std::span<float>)> readTile,
                                   std::vector<std::int64_t> finished)
    : file_(std::move(file)), description_(std::move(description)), shape_(std::move(shape)),
      readTile_(std::move(readTile)), finished_(std::move(finished)), savedCount_(finished_.size()),
      lastSaveEnd_(std::chrono::steady_clock::now()) {}

// Destroying a joinable std::thread ends the program. Tiles noted since the last save are not
// written here; that takes a flush() beforehand.
CheckpointKeeper::~CheckpointKeeper() {
    if (saver_.joinable())
        saver_.join();
}

void CheckpointKeeper::tileFinished(std::int64_t tile) {
    std::lock_guard lock(mutex_);
    finished_.push_back(tile);
    // The tile is already noted, so a later save includes it. After a failure no new save starts,
    // and flush() reports the error.
    if (saving_ || failure_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A save of 3 s is followed by a pause of 60 s; one of 10 ms would give 200 ms, so the minimum
    // of 1 s applies.
    const auto pause = std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1),
                                                                    20 * lastSaveTook_);
    if (anySaved_ && now - lastSaveEnd_ < pause)
        return;
    saving_ = true;
    // Joining with the mutex held cannot deadlock: saving_ was false, so the old thread is past
    // its last locked section and about to end.
    if (saver_.joinable())
        saver_.join();
    // The thread gets its own copy of the list, since other threads may append to finished_ while
    // it writes.
    saver_ = std::thread([this, tiles = finished_]() mutable { save(std::move(tiles)); });
}

// Runs on the saver thread or on flush()'s caller, with saving_ already set and the mutex free, so
// tiles can be noted during a long write.
void CheckpointKeeper::save(std::vector<std::int64_t> tiles) {
    const std::size_t count = tiles.size();
    // Tiles finish in any order, but the file must list them increasing.
    std::sort(tiles.begin(), tiles.end());
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr failure;
    try {
        // Everything is caught, because an exception leaving a thread's function ends the program.
        writeCheckpoint(file_, description_, shape_, tiles, readTile_);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto end = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (failure)
        failure_ = failure;
    else
        savedCount_ = std::max(savedCount_, count);
    // Set after a failed save as well.
    anySaved_ = true;
    lastSaveEnd_ = end;
    lastSaveTook_ = end - start;
    saving_ = false;
    saved_.notify_all();
}

void CheckpointKeeper::flush() {
    std::vector<std::int64_t> tiles;
    {
        std::unique_lock lock(mutex_);
        // A running save holds only the tiles known when it began, so flush() waits for it and
        // then looks for newer ones.
        saved_.wait(lock, [this] { return !saving_; });
        if (failure_)
            std::rethrow_exception(failure_);
        // Comparing counts is enough: finished_ only grows, and each save takes all of it.
        if (savedCount_ == finished_.size())
            return;
        // Keeps tileFinished from starting a second save while this one writes without the lock.
        saving_ = true;
        tiles = finished_;
    }
    save(std::move(tiles));
    std::lock_guard lock(mutex_);
    if (failure_)
        std::rethrow_exception(failure_);
}

// Includes the tiles given to the constructor, not just those finished since.
std::int64_t CheckpointKeeper::finishedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(finished_.size());
}

} // namespace pendulum::cluster
