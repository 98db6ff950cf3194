#!/usr/bin/env bash
# Installs the Debian packages Plover builds with, when they are missing, and builds it.
# Usage: scripts/setup.sh release|test
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-release}

# What building and running Plover needs.
packages=(cmake g++ make pkg-config libncurses-dev libzip-dev zlib1g-dev)
# ISA-L's igzip inflates where Debian builds it; elsewhere zlib does.
case "$(dpkg --print-architecture 2>/dev/null)" in
  amd64 | arm64) packages+=(libisal-dev) ;;
esac
if [ "$kind" = test ]; then
  # The tests and the benchmarks.
  packages+=(libgtest-dev libbenchmark-dev)
  # The test command also checks the layout and runs the clang libFuzzer build.
  packages+=(clang clang-format libclang-rt-14-dev zip)
  # Peer archivers whose archives the extractor's tests read.
  packages+=(p7zip-full libarchive-tools)
  # The writer of the archives that no archiver writes (python3's zipfile), for the same tests.
  packages+=(python3)
  # The check of the manual pages.
  packages+=(man-db groff-base)
  # GNU screen, inside which the terminal front end's tests run it.
  packages+=(screen)
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing the Debian packages Plover needs: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  elif command -v sudo >/dev/null 2>&1; then
    echo "Installing the Debian packages Plover needs: ${missing[*]}" >&2
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Plover needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  release)
    echo "Building Plover in $root/build/release" >&2
    cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF >/dev/null
    cmake --build "$root/build/release" -j"$jobs"
    ;;
  test)
    cmake -S "$root" -B "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DPLOVER_SANITIZE=ON \
      -DPLOVER_WERROR=ON >/dev/null
    cmake --build "$root/build/test" -j"$jobs"
    ;;
  *)
    echo "usage: $0 release|test" >&2
    exit 2
    ;;
esac
