# Sourced by the install and package tests: a temporary folder ($work, removed
# on exit) that holds the whole home, and no display to open a window on.
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-${1:-test}.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QM_RESOURCES_DIR QM_WIDGET_PLUGIN
export LANG=en_US.UTF-8 TZ=Europe/Berlin
