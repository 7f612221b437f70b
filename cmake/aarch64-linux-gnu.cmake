# Cross-compiling for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; programs built
# here (the font converter at build time, the program in the tests) run under qemu-user.
# Used with PENDULUM_HEADLESS_ONLY, which needs no library beyond the compiler's own:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DPENDULUM_HEADLESS_ONLY=ON
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PENDULUM_ARM64_ROOT /usr/aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PENDULUM_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH ${PENDULUM_ARM64_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
