// A file descriptor owned by its holder: closed when the holder goes, kept when released.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/file_descriptor.hpp"

namespace {

using pendulum::base::FileDescriptor;

bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, IsClosedWhenItsHolderGoesEvenByAnException) {
    int number = -1;
    try {
        const FileDescriptor held(openNull());
        number = held.get();
        ASSERT_TRUE(isOpen(number));
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(isOpen(number));
}

TEST(FileDescriptor, AReleasedOneStaysOpenAndAMovedOneHasOneOwner) {
    FileDescriptor first(openNull());
    const int number = first.get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), number);
    const int released = second.release();
    EXPECT_FALSE(second.valid());
    EXPECT_TRUE(isOpen(released));
    second.reset(released); // held again, and closed by reset
    second.reset();
    EXPECT_FALSE(isOpen(number));
}

} // namespace
