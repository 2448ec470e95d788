#!/usr/bin/env bash
# Installs the Debian packages that a fresh machine lacks (run as root; it
# does nothing when all are there):
#   tools/debian_packages.sh program   to build the program (its guides as plain
#                                      text too) and its Debian package, and run
#                                      its example
#   tools/debian_packages.sh tests     to build and run every test (also the
#                                      Windows build under Wine, the packages'
#                                      checks and the fuzzers)
set -euo pipefail
what=${1:-program}
# python3 writes the guides as plain text; dpkg-shlibdeps (dpkg-dev) gives the
# Debian package its dependencies.
need=(cmake g++ make python3 dpkg-dev)
plain=()
if [ "$what" = tests ]; then
  need+=(libgtest-dev util-linux)
  # The short fuzz run of tests/run_all.sh: clang and its libFuzzer runtime.
  need+=(clang libclang-rt-14-dev)
  # The Windows executable: MinGW-w64 to cross-build it, Wine to run its tests,
  # and the Japanese locale that gives Wine its code page (932).
  plain+=(g++-mingw-w64-x86-64-posix wine64 locales)
  # The Debian package's checks: lintian, and man for its manual page.
  plain+=(lintian man-db)
elif [ "$what" != program ]; then
  echo "usage: tools/debian_packages.sh program|tests" >&2
  exit 2
fi
missing=() missing_plain=()
for pkg in "${need[@]}"; do dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg"); done
for pkg in "${plain[@]}"; do dpkg -s "$pkg" >/dev/null 2>&1 || missing_plain+=("$pkg"); done
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_plain[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  [ ${#missing[@]} -eq 0 ] || apt-get install -y "${missing[@]}"
  [ ${#missing_plain[@]} -eq 0 ] || apt-get install -y --no-install-recommends "${missing_plain[@]}"
fi
if [ "$what" = tests ]; then
  locale -a | grep -qx 'ja_JP.utf8' || localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
