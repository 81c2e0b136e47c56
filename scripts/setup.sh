#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for Kelvorin (with sudo when
# not root), then builds everything into build/ beside this folder.
set -euo pipefail
cd "$(dirname "$0")/.."

# locales: the character maps the terminal tests make a Latin-1 locale from;
# dialog and strace: what the terminal benchmarks measure against and with.
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libncurses-dev libcups2-dev cups libvterm-dev tmux
    locales dialog strace)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
