// Writing the flip-time map's array.
#include "lab/flip_map_files.hpp"

#include <hdf5.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace pendulum::lab {

namespace {

// A short count from fwrite means the stream failed, so it throws with errno's text. A size of 0
// passes without touching the stream or the data pointer, which for an empty vector may be null.
void put(std::FILE* out, const void* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, out) != size)
        throw std::runtime_error(std::string("cannot write the map: ") + std::strerror(errno));
}

} // namespace

void writeNpy(std::FILE* out, const ensemble::MapGrid& grid, const ensemble::FlipTimes& times) {
    // Magic, version 1.0, the header's length (little-endian 16 bits), then the header: a
    // Python dict literal padded with blanks and ended by a newline so that the data starts
    // at a multiple of 64 bytes.
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (";
    header += std::to_string(grid.height);
    header += ", ";
    header += std::to_string(grid.width);
    header += "), }";
    // Six bytes of magic, two of version and two of header length: what stands before the dict.
    const std::size_t prefix = 10;
    // Rounds prefix, dict and newline up to the next multiple of 64. For a 1000 by 1000 map the
    // dict has 65 characters: 10 + 65 + 1 = 76 becomes 128, so 52 blanks are appended and the
    // header ends up 118 bytes long.
    const std::size_t total = (prefix + header.size() + 1 + 63) / 64 * 64;
    header.append(total - prefix - header.size() - 1, ' ');
    header += '\n';
    // Taken after the padding and the newline, since the format's length field counts both. The
    // dict holds two integers at most, so the length stays far below the 16-bit limit. A header of
    // 118 bytes gives the bytes 118, 0.
    const std::uint16_t length = static_cast<std::uint16_t>(header.size());
    const unsigned char start[prefix] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0,
                                         static_cast<unsigned char>(length & 0xff),
                                         static_cast<unsigned char>(length >> 8)};
    put(out, start, prefix);
    put(out, header.data(), header.size());
    // On a little-endian machine the floats in memory already have the file's byte order and go
    // out in one write; elsewhere a swapped copy is built first.
    if constexpr (std::endian::native == std::endian::little) {
        put(out, times.data(), times.size() * sizeof(float));
    } else {
        std::vector<unsigned char> bytes(times.size() * 4);
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Shifting the bit pattern gives the lowest byte first whatever the machine's order:
            // 1.0f is 0x3f800000 and becomes 00 00 80 3f.
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(times[i]);
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + static_cast<std::size_t>(b)] =
                    static_cast<unsigned char>(bits >> (8 * b));
        }
        put(out, bytes.data(), bytes.size());
    }
}

// The case for either leaves the switch, so the last return serves both it and a value outside the
// enumeration. The text also goes into the HDF5 attribute "flip", so changing it changes what
// readers of the file see.
const char* flipRuleName(ensemble::FlipRule rule) {
    switch (rule) {
    case ensemble::FlipRule::upper:
        return "upper";
    case ensemble::FlipRule::lower:
        return "lower";
    case ensemble::FlipRule::either:
        break;
    }
    return "either";
}

const char* precisionName(ensemble::Precision precision) {
    return precision == ensemble::Precision::single ? "single" : "double";
}

namespace {

// An HDF5 identifier closed by its own close function when it goes out of scope.
class Handle {
public:
    // Throws on a negative identifier, HDF5's sign of failure. The destructor does not run for an
    // object whose constructor threw, so close is not called on a bad identifier.
    Handle(hid_t id, herr_t (*close)(hid_t), const char* what) : id_(id), close_(close) {
        if (id_ < 0)
            throw std::runtime_error(std::string("HDF5 cannot make the ") + what);
    }
    // The close status is dropped, since a destructor must not throw. Handles in one scope close
    // in reverse order of declaration: an attribute before its space, the dataset before its file.
    ~Handle() { close_(id_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }

private:
    hid_t id_;
    // Must match the kind of identifier held, such as H5Sclose for a space: it is the caller who
    // pairs them.
    herr_t (*close_)(hid_t);
};

void check(herr_t status, const char* what) {
    if (status < 0)
        throw std::runtime_error(std::string("HDF5 cannot write the ") + what);
}

// A count of 1 makes a scalar attribute, another count a one-dimensional array of that length. The
// values are stored as little-endian doubles, and HDF5 converts them from the machine's own form.
void numberAttribute(hid_t dataset, const char* name, const double* values, hsize_t count) {
    const Handle space(count == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr),
                       H5Sclose, "attribute's space");
    const Handle attribute(H5Acreate2(dataset, name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT,
                                      H5P_DEFAULT),
                           H5Aclose, name);
    check(H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, values), name);
}

void textAttribute(hid_t dataset, const char* name, const std::string& value) {
    const Handle type(H5Tcopy(H5T_C_S1), H5Tclose, "string type");
    // A variable-length string, so the attribute needs no fixed size; its value ends at the first
    // zero byte.
    check(H5Tset_size(type.get(), H5T_VARIABLE), "string type");
    check(H5Tset_cset(type.get(), H5T_CSET_UTF8), "string type");
    const Handle space(H5Screate(H5S_SCALAR), H5Sclose, "attribute's space");
    const Handle attribute(
        H5Acreate2(dataset, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
        name);
    // For a variable-length string H5Awrite expects the address of a char pointer, not the
    // characters themselves.
    const char* text = value.c_str();
    check(H5Awrite(attribute.get(), type.get(), &text), name);
}

} // namespace

std::string hdf5Image(const ensemble::MapGrid& grid, const ensemble::FlipTimes& times,
                      const std::string& version) {
    // HDF5 reports its failures through exceptions here, not on standard error.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // A file in memory only (the core driver without a backing store), so that its bytes
    // go through the program's one file writer.
    const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "file's access list");
    // The memory grows in steps of 1 MiB. The last argument, 0, turns the backing store off, so
    // the name given to H5Fcreate below does not appear on disk.
    check(H5Pset_fapl_core(access.get(), 1 << 20, 0), "file's access list");
    const Handle file(H5Fcreate("flip_map.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access.get()),
                      H5Fclose, "file");
    // Height comes first, so that the rows of the dataset are those of the array, with the column
    // index running fastest.
    const std::array<hsize_t, 2> shape = {static_cast<hsize_t>(grid.height),
                                          static_cast<hsize_t>(grid.width)};
    const Handle space(H5Screate_simple(2, shape.data(), nullptr), H5Sclose, "dataset's space");
    const Handle dataset(H5Dcreate2(file.get(), "flip_time", H5T_IEEE_F32LE, space.get(),
                                    H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         H5Dclose, "dataset");
    // H5S_ALL on both sides writes the whole dataset from one buffer, so times must hold height
    // times width values.
    check(H5Dwrite(dataset.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, times.data()),
          "flip times");
    const ensemble::PendulumConstants& c = grid.constants;
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"gravity", c.gravity}, {"length1", c.length1}, {"length2", c.length2},
                   {"mass1", c.mass1},     {"mass2", c.mass2},     {"step", grid.step},
                   {"time", grid.time}};
    for (const auto& number : numbers)
        numberAttribute(dataset.get(), number.name, &number.value, 1);
    const double theta1[2] = {grid.theta1.start, grid.theta1.end};
    const double theta2[2] = {grid.theta2.start, grid.theta2.end};
    numberAttribute(dataset.get(), "theta1_range", theta1, 2);
    numberAttribute(dataset.get(), "theta2_range", theta2, 2);
    textAttribute(dataset.get(), "flip", flipRuleName(grid.flip));
    textAttribute(dataset.get(), "precision", precisionName(grid.precision));
    textAttribute(dataset.get(), "unit", "s");
    textAttribute(dataset.get(), "version", version);
    // Pushes the dataset and its attributes out of HDF5's buffers into the file image. It has to
    // follow the last attribute and come before the image is read.
    check(H5Fflush(file.get(), H5F_SCOPE_GLOBAL), "file");
    // With no buffer the call just returns the size needed; the second call below copies the
    // bytes, and another size there counts as failure.
    const ssize_t size = H5Fget_file_image(file.get(), nullptr, 0);
    if (size < 0)
        throw std::runtime_error("HDF5 cannot give the file's bytes");
    std::string image(static_cast<std::size_t>(size), '\0');
    if (H5Fget_file_image(file.get(), image.data(), image.size()) != size)
        throw std::runtime_error("HDF5 cannot give the file's bytes");
    return image;
}

} // namespace pendulum::lab
