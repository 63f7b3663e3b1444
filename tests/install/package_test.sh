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
recommends=$(dpkg-deb --field "$deb" Recommends)
for package in xdg-utils vdirsyncer fonts-noto-cjk fonts-noto-color-emoji libdecor-0-plugin-1-cairo; do
    grep -qw -- "$package" <<<"$recommends" || bad "Recommends lacks $package: $recommends"
done
maintainer=$(dpkg-deb --field "$deb" Maintainer)
grep -qE '^[^<]+ <[^@<>]+@[^@<>]+\.[a-z]+>$' <<<"$maintainer" && ! grep -q localhost <<<"$maintainer" ||
    bad "Maintainer is no address to write to: $maintainer"

# What the package holds: programs, plug-ins, desktop files, manuals, documents,
# completions and the programs' resources, and nothing else.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
app_id=org.quillmark.Quillmark
for program in quillmark-app quillmark-widget-host quillmark-sync; do
    for path in /usr/bin/$program /usr/share/man/man1/$program.1.gz \
                /usr/share/bash-completion/completions/$program /usr/share/zsh/vendor-completions/_$program; do
        grep -qx -- "$path" <<<"$files" || bad "missing $path"
    done
done
for path in /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/$app_id.svg /usr/share/doc/quillmark/README.md \
            /usr/share/doc/quillmark/copyright /usr/share/doc/quillmark/changelog.gz \
            /usr/share/quillmark/resources/strings/en.json; do
    grep -qx -- "$path" <<<"$files" || bad "missing $path"
done
for name in quillmark-widget.so quillmark-widget-ui.so quillmark-widget-window; do
    grep -qE "^/usr/lib/([a-z0-9_-]+/)?quillmark/$name\$" <<<"$files" || bad "missing the plug-in's $name"
done
unexpected=$(grep -vE '^/usr/(bin/quillmark-[a-z-]+|lib/([a-z0-9_-]+/)?quillmark/quillmark-[a-z-]+(\.so)?|share/(applications|metainfo|icons/hicolor/scalable/apps)/'"$app_id"'(\.[A-Za-z]+)*\.(desktop|metainfo\.xml|svg)|share/man/man1/quillmark-[a-z-]+\.1\.gz|share/doc/quillmark/(README\.md|copyright|changelog\.gz)|share/bash-completion/completions/quillmark-[a-z-]+|share/zsh/vendor-completions/_quillmark-[a-z-]+|share/quillmark/resources/(images|strings|colors|settings)/.+|share/quillmark/autostart/'"$app_id"'(\.[A-Za-z]+)*\.desktop|share/systemd/user/quillmark-alarms\.service)$|^/etc/xdg/autostart/'"$app_id"'(\.[A-Za-z]+)*\.desktop$' <<<"$files")
[ -z "$unexpected" ] || bad "the package holds what nothing uses: $(head -5 <<<"$unexpected" | tr '\n' ' ')"
grep -q 'resources/images/gallery' <<<"$files" && bad "the gallery's pictures are shipped without the gallery"

# The documents Debian asks for: the license as a machine-readable copyright
# file, and a changelog whose newest entry is this version.
dpkg-deb --extract "$deb" "$work/root"
copyright="$work/root/usr/share/doc/quillmark/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    bad "the copyright file is not machine-readable"
grep -qx 'License: MIT' "$copyright" || bad "the copyright file names no license"
[ "$(gzip -dc "$work/root/usr/share/doc/quillmark/changelog.gz" | head -1 | sed 's/^quillmark (\([^)]*\)).*/\1/')" = "$VERSION" ] ||
    bad "the changelog's newest entry is not $VERSION"

# Debian's package checker, where it is installed. This build tree is not the
# one scripts/package.sh makes (which takes dpkg-buildflags and Debian's library
# folder, and runs lintian itself): tags that come only from the tree's own
# configuration are left out, every other error or warning fails.
if command -v lintian >/dev/null; then
    report=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ')
    if [ "$LIBDIR" = lib ]; then
        # Plug-ins in /usr/lib/quillmark make CPack add ldconfig calls; Debian's multiarch folder does not.
        report=$(grep -v 'maintscript-calls-ldconfig' <<<"$report")
    fi
    [ -z "$report" ] || bad "lintian: $(echo "$report" | head -20)"
else
    echo "lintian is not installed: the package was not checked with it" >&2
fi

# Unpacked anywhere, the programs find their own files.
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
