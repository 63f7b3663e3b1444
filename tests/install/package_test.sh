#!/usr/bin/env bash
# The Debian package as apt would unpack it: built with CPack from this build
# tree, its fields and files checked, and the programs run from the unpacked
# tree. CTest sets BUILD_DIR and VERSION. Installing with apt is left to
# scripts/package.sh's users: it needs root and changes the machine.
set -uo pipefail

source "$(dirname "$0")/private_home.sh" package

failed=0
bad() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (dpkg-dev, cmake)" >&2; exit 1; }
done
(cd "$work" && cpack --config "$BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out" \
    -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/quillmark_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { cat "$work/cpack.log" >&2; echo "FAIL: no package" >&2; exit 1; }

[ "$(dpkg-deb --field "$deb" Package)" = quillmark ] || bad "package name"
[ "$(dpkg-deb --field "$deb" Version)" = "$VERSION" ] || bad "version"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libsdl2 libical libicu libcairo2 libpango; do
    grep -q "$lib" <<<"$depends" || bad "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/quillmark-app ./usr/bin/quillmark-widget-host ./usr/share/applications/ \
            ./usr/share/metainfo/ ./usr/share/man/man1/quillmark-app.1 ./usr/share/quillmark/; do
    grep -q " $path" <<<"$contents" || bad "missing $path"
done

# Unpacked anywhere, the programs find their own files.
dpkg-deb --extract "$deb" "$work/root"
"$work/root/usr/bin/quillmark-app" --version | grep -q "$VERSION" || bad "planner --version"
(cd "$work" && "$work/root/usr/bin/quillmark-app" --headless --demo --now 2026-12-16T10:00 \
    --screenshot "$work/shot.png" >/dev/null 2>&1) || bad "headless planner from the package"
[ -s "$work/shot.png" ] || bad "no screenshot from the packaged planner"
mkdir -p "$work/store/home" && echo Home >"$work/store/home/displayname"
printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20261216T090000\r\nDTEND:20261216T100000\r\nSUMMARY:Packaged standup\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
    >"$work/store/home/a.ics"
"$work/root/usr/bin/quillmark-widget-host" --print --store "$work/store" --calendar-access granted \
    --now 2026-12-16T08:00 2>/dev/null | grep -q "Packaged standup" || bad "widget host --print from the package"

[ "$failed" -eq 0 ] && echo "package: all checks passed" || exit 1
