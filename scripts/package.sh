#!/usr/bin/env bash
# Builds the Debian package: build/package/quillmark_<version>_<arch>.deb.
# Install it with `apt install ./build/package/quillmark_*.deb`, remove it with
# `apt remove quillmark`. Options go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quillmark-app quillmark-widget-host quillmark-widget
rm -f "$build"/quillmark_*.deb
# CPack's DEB generator; dpkg-shlibdeps finds the libraries the programs need.
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillmark_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends
echo "$deb"
