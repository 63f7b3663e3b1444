#!/bin/sh
# Redraws the README's screenshots from the demo store, headless, into docs/images.
# Needs the release tree (scripts/run.sh configures it) and ImageMagick's convert.
set -eu
cd "$(dirname "$0")/.."
cmake --build --preset release --target quillmark-app >/dev/null
app="$PWD/build/release/app/quillmark-app"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
# The demo keeps its settings beside its store, not in $XDG_CONFIG_HOME.
demo_settings="$XDG_DATA_HOME/quillmark/demo-settings"
mkdir -p "$demo_settings" docs/images
shot() { # theme idiom name width
    printf '{"welcome_seen": true, "welcome_seen_1_34": true, "pref_theme": %s}\n' "$1" \
        > "$demo_settings/defaults.json"
    "$app" --demo --headless --calendar-access granted --now 2026-12-16T10:30 --idiom "$2" \
        --screenshot "$work/$3.png"
    convert "$work/$3.png" -resize "$4x" -quality 85 "docs/images/$3.jpg"
}
shot 0 tablet spread-tablet-default 1280
shot 7 tablet spread-tablet-cherry-blossom 1280
shot 1 phone spread-phone-blue-dots 585
shot 6 phone spread-phone-dark 585
echo "docs/images updated"
