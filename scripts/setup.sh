#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and run Kelvorin
# (with sudo when not root), then builds it into build/ beside this folder.
#   scripts/setup.sh          the compiler, CMake and the libraries the
#                             programs link (terminfo, CUPS, Nettle);
#                             builds the two programs only
#   scripts/setup.sh --tests  also what the tests and the packaging need:
#                             GoogleTest, libvterm, a CUPS server for the
#                             private print service, tmux, groff for the man
#                             pages, dpkg-dev and file for `cpack -G DEB`,
#                             Chromium and poppler-utils for the papers,
#                             acl (setfacl) for the shared folder's auditor
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=0
case "${1-}" in
"") ;;
--tests) with_tests=1 ;;
*)
    echo "usage: scripts/setup.sh [--tests]" >&2
    exit 2
    ;;
esac

build_packages=(g++ cmake make pkg-config libncurses-dev libcups2-dev nettle-dev)
# locales: the character maps the terminal tests make a Latin-1 locale from;
# dialog and strace: what the terminal benchmarks measure against and with;
# chromium, poppler-utils and the DejaVu fonts the papers name first: the
# browser that lays out and prints the certificate and the year page, and
# the tools that read the PDFs back.
test_packages=(libgtest-dev libgmock-dev libvterm-dev cups tmux groff-base dpkg-dev file acl
    locales dialog strace chromium poppler-utils fonts-dejavu-core)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

wanted=("${build_packages[@]}")
((with_tests)) && wanted+=("${test_packages[@]}")
missing=()
for package in "${wanted[@]}"; do
    installed "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests are built with --tests, and kept in a build folder whose machine
# already has what they need; otherwise the build needs neither GoogleTest
# nor libvterm.
testing=OFF
if ((with_tests)) || { installed libgtest-dev && installed libvterm-dev; }; then
    testing=ON
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="$testing"
# Without --tests only the two programs are built: the tests and benchmarks
# triple the time, and a user who only runs the program never needs them.
targets=(--target kelvorin kelvorin-roster)
((with_tests)) && targets=()
cmake --build build -j"$(nproc)" "${targets[@]}"
