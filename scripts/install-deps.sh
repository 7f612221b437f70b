#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/install-deps.sh [program|test|bench|picture|web|browser|arm64] [PACKAGE ...]
#                                                                     (default: program)
#   program  what building and running the program needs (always included)
#   test     also the test tools: GoogleTest, Xvfb, xdotool, the X11 headers, tmux, and
#            Open MPI, so that the map is built and tested on the ranks of an MPI job, and
#            NumPy and h5py (the map's arrays read back)
#   bench    also the benchmark libraries: Google Benchmark, Boost, and Open MPI
#   picture  what scripts/terminal-picture.py needs: tmux, Pillow, DejaVu fonts
#   web      also emscripten, for the browser page (and npm, where node came without it)
#   browser  also Chromium, which the page's test drives
#   arm64    also the cross compiler for 64-bit ARM and qemu-user to run what it builds
#   PACKAGE  any other Debian package, such as clang
#
# Where packages cannot be checked or installed (no dpkg or apt-get, or neither root nor
# sudo), it names what it would have done and leaves the rest to CMake, which says what
# is missing when it configures.
set -euo pipefail

program=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libpng-dev libcli11-dev nlohmann-json3-dev libncurses-dev
  console-setup-linux
  libgif-dev libplplot-dev plplot-driver-cairo fonts-dejavu-core
  libhwy-dev libhdf5-dev
)
test_tools=(libgtest-dev libgmock-dev googletest xvfb xdotool libx11-dev tmux python3-numpy python3-h5py)
picture_tools=(tmux python3-pil fonts-dejavu-core)
bench_tools=(libbenchmark-dev libboost-dev)
# The build runs the map on the ranks of an MPI job where it finds an MPI; the tests and
# benchmarks run it under mpirun.
mpi_tools=(libopenmpi-dev openmpi-bin)
# Debian's emscripten needs node's acorn module, which comes as its own package; the
# page's wasm gets a last optimisation with binaryen's wasm-opt (emscripten's own).
web_tools=(emscripten node-acorn binaryen)
browser=(chromium)
# The headless program for 64-bit ARM needs only the compiler's own libraries, which come
# with it; qemu-aarch64 runs it with them (-L /usr/aarch64-linux-gnu).
arm64_tools=(g++-aarch64-linux-gnu qemu-user)

packages=("${program[@]}")
for word in "$@"; do
  case "$word" in
    program) ;;
    test) packages+=("${test_tools[@]}" "${mpi_tools[@]}") ;;
    bench) packages+=("${bench_tools[@]}" "${mpi_tools[@]}") ;;
    picture) packages+=("${picture_tools[@]}") ;;
    web)
      packages+=("${web_tools[@]}")
      # A node from elsewhere brings its own npm, which Debian's npm would conflict with.
      command -v npm >/dev/null 2>&1 || packages+=(npm)
      ;;
    browser) packages+=("${browser[@]}") ;;
    arm64) packages+=("${arm64_tools[@]}") ;;
    *) packages+=("$word") ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: no dpkg or apt-get here, so nothing is installed; CMake will name any" \
       "library that is missing. Packages used on Debian: ${packages[*]}" >&2
  exit 0
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# The program's packages come without their recommended ones: libplplot-dev alone would
# recommend OCaml, Lua and D bindings, and the Qt and wxWidgets drivers, none of which the
# build or the PNG picture uses (that needs plplot-driver-cairo and a font, both listed).
missing_program=()
missing_other=()
for p in "${packages[@]}"; do
  installed "$p" && continue
  if [[ " ${program[*]} " == *" $p "* ]]; then
    missing_program+=("$p")
  else
    missing_other+=("$p")
  fi
done
missing=("${missing_program[@]}" "${missing_other[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "install-deps: these packages are missing and I am not root (and there is no sudo):" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with: apt-get install ${missing[*]}" >&2
  echo "Going on: CMake will name any library that is missing." >&2
  exit 0
fi
echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
[ ${#missing_program[@]} -eq 0 ] ||
  $sudo apt-get install -y -qq --no-install-recommends "${missing_program[@]}"
[ ${#missing_other[@]} -eq 0 ] || $sudo apt-get install -y -qq "${missing_other[@]}"
