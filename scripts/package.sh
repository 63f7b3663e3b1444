#!/usr/bin/env bash
# Builds the Debian package: build/package/quillmark_<version>_<arch>.deb.
# Install it with `apt install ./build/package/quillmark_*.deb`, remove it with
# `apt remove quillmark`. Options go to the CMake configure step; QM_JOBS
# limits the build's parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build/package
# Debian's hardening (fortified functions, stack protector, read-only
# relocations bound at start) comes from dpkg-buildflags, as in any Debian build.
# All of it, binding at start (-z now) too, which Debian leaves out by default.
# CMake takes no CPPFLAGS: they go with the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
flag() { dpkg-buildflags --get "$1"; }
cflags="$(flag CFLAGS) $(flag CPPFLAGS)"
cxxflags="$(flag CXXFLAGS) $(flag CPPFLAGS)"
ldflags=$(flag LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@" >/dev/null
cmake --build "$build" --parallel "${QM_JOBS:-$(nproc)}" --target quillmark-app quillmark-widget-host quillmark-widget
rm -f "$build"/quillmark_*.deb
# CPack's DEB generator; dpkg-shlibdeps finds the libraries the programs need.
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillmark_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
# Debian's package checker, where it is installed: any error or warning fails the build.
if command -v lintian >/dev/null; then
    report=$(lintian --info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    [ -z "$report" ] || echo "$report"
    if grep -q '^[EW]: ' <<<"$report"; then
        echo "lintian found errors or warnings in $deb" >&2
        exit 1
    fi
fi
echo "$deb"
