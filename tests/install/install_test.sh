#!/usr/bin/env bash
# The two programs as a user meets them: their command line (command_line),
# and installed into a temporary prefix (installed). CTest runs this with APP,
# WIDGET_HOST, BUILD_DIR, CMAKE, VERSION and the install folders set
# (tests/install/CMakeLists.txt).
set -uo pipefail

part=${1:?which part: command_line or installed}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# Never the user's own folders, and no display to open a window on.
source "$(dirname "$0")/private_home.sh" install

failed=0
passed=0
ok() { passed=$((passed + 1)); }
bad() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
# expect DESCRIPTION COMMAND...: the command succeeds.
expect() {
    local what=$1
    shift
    if "$@"; then ok; else bad "$what"; fi
}

# run NAME COMMAND...: runs in an empty folder; NAME.out, NAME.err, NAME.rc.
run() {
    local name=$1
    shift
    mkdir -p "$work/cwd-$name"
    (cd "$work/cwd-$name" && timeout 120 "$@" >"$work/$name.out" 2>"$work/$name.err")
    echo $? >"$work/$name.rc"
}
rc() { cat "$work/$1.rc"; }
empty_folder() { [ -z "$(ls -A "$1")" ]; }

# Every option the parser knows, from its source: `arg == "--name"`.
parser_options() { grep -o 'arg == "--[a-z-]*"' "$1" | sed 's/arg == "\(.*\)"/\1/' | sort -u; }
parser_of() {
    case $1 in
    quillmark-app) echo "$source_dir/app/shell/ProgramOptions.cpp" ;;
    quillmark-widget-host) echo "$source_dir/platform/widgethost/HostOptions.cpp" ;;
    quillmark-sync) echo "$source_dir/sync/SyncOptions.cpp" ;;
    quillmark-alarms) echo "$source_dir/alarms/main.cpp" ;;
    esac
}

# complete FILE WORD...: what the bash completion in FILE offers for the
# command line WORD... (the last word is the one being completed).
complete_line() {
    local file=$1
    shift
    bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        fn=$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")
        "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' _ "$file" "$@"
}

# The bash and zsh completions: every program has both, they offer exactly the
# options its parser takes, and bash's offers the right words.
completions() {
    local prefix=$1 program option
    local bashdir="$prefix/$DATADIR/bash-completion/completions" zshdir="$prefix/$DATADIR/zsh/vendor-completions"
    for program in "$prefix/$BINDIR"/*; do
        program=$(basename "$program")
        expect "bash completion for $program" [ -f "$bashdir/$program" ]
        expect "zsh completion for $program" [ -f "$zshdir/_$program" ]
        expect "bash completion for $program is valid bash" bash -n "$bashdir/$program"
        if command -v zsh >/dev/null; then
            expect "zsh completion for $program is valid zsh" zsh -n "$zshdir/_$program"
        fi
        local parser
        parser=$(parser_of "$program")
        [ -n "$parser" ] || { bad "no parser known for $program"; continue; }
        local offered
        offered=$(complete_line "$bashdir/$program" "$program" -- | tr ' ' '\n' | grep -- '^--' | sort -u)
        if [ "$program" = quillmark-sync ]; then
            offered=$( (echo "$offered"
                for c in setup now status resolve; do complete_line "$bashdir/$program" "$program" "$c" --; echo; done) |
                tr ' ' '\n' | grep -- '^--' | sort -u)
        fi
        expect "bash completion for $program offers what its parser takes ($(echo $offered) / $(parser_options "$parser" | tr '\n' ' '))" \
            [ "$offered" = "$(parser_options "$parser")" ]
        while read -r option; do
            expect "zsh completion for $program offers $option" grep -qE -- "$option(\[|\})" "$zshdir/_$program"
        done < <(parser_options "$parser")
    done

    mkdir -p "$work/places/calendars" "$work/places/cache"
    local b="$bashdir"
    # file, command line (the last word being completed), what is offered
    local cases=(
        "quillmark-app|quillmark-app --idi|--idiom"
        "quillmark-app|quillmark-app --idiom |phone tablet"
        "quillmark-app|quillmark-app --calendar-access g|granted"
        "quillmark-app|quillmark-app --appearance |dark light"
        "quillmark-app|quillmark-app Quillmark|QuillmarkNew:// QuillmarkToday://"
        "quillmark-app|quillmark-app --store $work/places/ca|$work/places/cache $work/places/calendars"
        "quillmark-app|quillmark-app --now |"
        "quillmark-widget-host|quillmark-widget-host --system-version 1|10 11 12 13 14 15 16 17"
        "quillmark-widget-host|quillmark-widget-host --pri|--print"
        "quillmark-sync|quillmark-sync |--help --version -V -h now resolve setup status"
        "quillmark-sync|quillmark-sync resolve 3f9a --keep |both local server"
        "quillmark-sync|quillmark-sync --store x now --|--store"
        "quillmark-sync|quillmark-sync setup https://h --user ann --pa|--password-command"
        "quillmark-sync|quillmark-sync status --|"
    )
    if command -v zsh >/dev/null; then
        # Typed into an interactive zsh: the words each line offers.
        local zsh_out
        zsh_out=$(timeout 120 zsh -f "$source_dir/tests/install/zsh_completion.zsh" "$zshdir" \
            'quillmark-app --idiom |phone tablet' \
            'quillmark-app Quillmark|QuillmarkNew:// QuillmarkToday://' \
            'quillmark-widget-host --system-version 1|10 17' \
            'quillmark-sync |setup status resolve' \
            'quillmark-sync resolve 3f9a --keep |local server both' 2>&1)
        expect "zsh completes the programs' command lines ($zsh_out)" [ $? = 0 ]
    fi

    local c file line want got
    for c in "${cases[@]}"; do
        IFS='|' read -r file line want <<<"$c"
        local words
        read -r -a words <<<"$line"
        [ "${line: -1}" = " " ] && words+=("")
        got=$(complete_line "$b/$file" "${words[@]}")
        expect "completing '$line' offers '$want' (got '$got')" [ "$got" = "$want" ]
    done
}

command_line() {
    local name=$1 program=$2 parser=$3
    shift 3
    for flag in --version -V; do
        run "$name-version" "$program" "$flag"
        expect "$name $flag exits 0" [ "$(rc "$name-version")" = 0 ]
        expect "$name $flag prints '$name $VERSION'" [ "$(cat "$work/$name-version.out")" = "$name $VERSION" ]
        expect "$name $flag is silent on stderr" [ ! -s "$work/$name-version.err" ]
        expect "$name $flag leaves nothing behind" empty_folder "$work/cwd-$name-version"
    done
    for flag in --help -h; do
        run "$name-help" "$program" "$flag"
        local help="$work/$name-help.out"
        expect "$name $flag exits 0" [ "$(rc "$name-help")" = 0 ]
        expect "$name $flag is silent on stderr" [ ! -s "$work/$name-help.err" ]
        expect "$name $flag leaves nothing behind" empty_folder "$work/cwd-$name-help"
        expect "$name $flag fits one screen (24 lines)" [ "$(wc -l <"$help")" -le 24 ]
        expect "$name $flag fits 80 columns" [ "$(awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }' "$help")" -le 80 ]
        local option
        while read -r option; do
            expect "$name $flag lists $option" grep -q -- "$option" "$help"
        done < <(parser_options "$parser")
        for option in "$@"; do
            expect "$name $flag shows $option" grep -q -- "$option" "$help"
        done
    done
    run "$name-wrong" "$program" --no-such-option
    expect "$name rejects an unknown option with 2" [ "$(rc "$name-wrong")" = 2 ]
    expect "$name names the unknown option" grep -q -- "--no-such-option" "$work/$name-wrong.err"
}

# A calendar with one event at 09:30 on 4 March 2026 and one all-day event that day.
make_store() {
    local cal="$1/personal"
    mkdir -p "$cal"
    printf 'Personal' >"$cal/displayname"
    printf '#3366CC' >"$cal/color"
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:dentist@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20260304T093000\r\nDTEND;TZID=Europe/Berlin:20260304T103000\r\nSUMMARY:Dentist\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' >"$cal/dentist.ics"
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:fair@test\r\nDTSTAMP:20260101T000000Z\r\nDTSTART;VALUE=DATE:20260304\r\nDTEND;VALUE=DATE:20260305\r\nSUMMARY:Book fair\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' >"$cal/fair.ics"
}

# The checksums of every file below a folder, with their names.
fingerprint() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

installed() {
    local prefix="$work/prefix"
    run install "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix"
    expect "cmake --install succeeds ($(tail -n 3 "$work/install.err" 2>/dev/null))" [ "$(rc install)" = 0 ]

    local app="$prefix/$BINDIR/quillmark-app" host="$prefix/$BINDIR/quillmark-widget-host"
    local data="$prefix/$DATADIR"
    expect "planner installed" [ -x "$app" ]
    expect "widget host installed" [ -x "$host" ]
    expect "widget plug-in installed" [ -f "$prefix/$LIBDIR/quillmark/quillmark-widget.so" ]
    expect "string tables installed" [ -f "$data/quillmark/resources/strings/en.json" ]
    expect "paper images installed" [ -f "$data/quillmark/resources/images/Page Left.png" ]
    for folder in src desktop man; do
        expect "resources/$folder is not installed with the resources" [ ! -e "$data/quillmark/resources/$folder" ]
    done

    local app_id=org.quillmark.Quillmark
    local desktop="$data/applications/$app_id.desktop"
    expect "desktop entry installed" [ -f "$desktop" ]
    expect "desktop entry registers quillmarknew" grep -q '^MimeType=.*x-scheme-handler/quillmarknew;' "$desktop"
    expect "desktop entry registers quillmarktoday" grep -q '^MimeType=.*x-scheme-handler/quillmarktoday;' "$desktop"
    expect "desktop entry hands the URL to the planner" grep -qx 'Exec=quillmark-app %u' "$desktop"
    expect "desktop entry names the icon by the ID" grep -qx "Icon=$app_id" "$desktop"
    expect "desktop entry ties the window to it" grep -qx "StartupWMClass=$app_id" "$desktop"
    if command -v desktop-file-validate >/dev/null; then
        expect "desktop entry is valid ($(desktop-file-validate "$desktop" 2>&1 | head -c 300))" \
            bash -c '[ -z "$(desktop-file-validate "$1" 2>&1)" ]' _ "$desktop"
    fi
    expect "icon installed in hicolor" [ -f "$data/icons/hicolor/scalable/apps/$app_id.svg" ]
    local metainfo="$data/metainfo/$app_id.metainfo.xml"
    expect "metainfo installed" [ -f "$metainfo" ]
    expect "metainfo is the ID's" grep -q "<id>$app_id</id>" "$metainfo"
    expect "metainfo launches the desktop entry" grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
    expect "metainfo lists this version ($VERSION)" grep -q "<release version=\"$VERSION\"" "$metainfo"
    expect "metainfo names the license" grep -q '<project_license>MIT</project_license>' "$metainfo"
    for kind in homepage bugtracker; do
        expect "metainfo has a $kind address" grep -q "<url type=\"$kind\">https://" "$metainfo"
    done
    local picture
    for picture in "$source_dir"/docs/images/*; do
        expect "metainfo shows $(basename "$picture")" grep -q "/$(basename "$picture")</image>" "$metainfo"
    done
    local binary
    for binary in "$prefix/$BINDIR"/*; do
        expect "metainfo provides $(basename "$binary")" grep -q "<binary>$(basename "$binary")</binary>" "$metainfo"
    done
    if command -v appstreamcli >/dev/null; then
        # Pedantic, with one note left: AppStream would like IDs in lower case, and the ID is the window's name.
        expect "metainfo is valid AppStream, pedantic ($(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1 | head -c 400))" \
            bash -c 'out=$(appstreamcli validate --pedantic --no-net "$1" 2>&1) || exit 1
                     ! grep -E "^[EWIP]: " <<<"$out" | grep -v "cid-contains-uppercase-letter"' _ "$metainfo"
    fi
    # The widget's window in the menus; its autostart entry offered, not enabled.
    local widget_entry="$data/applications/org.quillmark.Quillmark.Today.desktop"
    local autostart="$data/quillmark/autostart/org.quillmark.Quillmark.Today.desktop"
    expect "widget desktop entry installed" [ -f "$widget_entry" ]
    expect "widget desktop entry starts the widget host" grep -qx 'Exec=quillmark-widget-host' "$widget_entry"
    expect "autostart entry offered in the share folder" [ -f "$autostart" ]
    expect "autostart entry starts the widget host" grep -qx 'Exec=quillmark-widget-host' "$autostart"
    expect "the widget does not start at login" [ ! -e "$prefix/etc/xdg/autostart/org.quillmark.Quillmark.Today.desktop" ]
    if command -v desktop-file-validate >/dev/null; then
        expect "widget desktop entry is valid" desktop-file-validate "$widget_entry"
        expect "autostart entry is valid" desktop-file-validate "$autostart"
    fi
    local page parser option
    expect "alarm notifier installed" [ -x "$prefix/$BINDIR/quillmark-alarms" ]
    local alarms_autostart="$prefix/etc/xdg/autostart/$app_id.Alarms.desktop"
    expect "alarm notifier starts at login" grep -qx 'Exec=quillmark-alarms' "$alarms_autostart"
    if command -v desktop-file-validate >/dev/null; then
        expect "the alarm notifier's autostart entry is valid" desktop-file-validate "$alarms_autostart"
    fi
    expect "alarm notifier's systemd user unit installed" \
        grep -q '^ExecStart=.*/quillmark-alarms$' "$data/systemd/user/quillmark-alarms.service"
    for page in quillmark-app quillmark-widget-host quillmark-sync quillmark-alarms; do
        local man="$prefix/$MANDIR/man1/$page.1.gz"
        expect "$page manual installed, compressed" [ -f "$man" ]
        expect "$page manual carries this version" bash -c 'gzip -dc "$1" | grep -q "^\.TH .*\"Quillmark $2\""' _ "$man" "$VERSION"
        if command -v man >/dev/null; then
            expect "$page manual renders without warnings" \
                bash -c 'out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null); [ -z "$out" ] || { echo "$out" >&2; false; }' _ "$man"
            LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man" 2>/dev/null | col -b >"$work/$page.man.txt"
            while read -r option; do
                expect "$page manual lists $option" grep -q -- "$option\b" "$work/$page.man.txt"
            done < <(parser_options "$(parser_of "$page")")
            expect "$page manual has SEE ALSO" grep -q '^SEE ALSO' "$work/$page.man.txt"
        fi
    done
    if command -v man >/dev/null; then
        for option in S Home PageUp Ctrl+Return '$XDG_STATE_HOME/quillmark/sync-status.json' \
                      '$XDG_CONFIG_HOME/quillmark/sync/' GDK_SCALE quillmark-sync; do
            expect "quillmark-app manual names $option" grep -qF -- "$option" "$work/quillmark-app.man.txt"
        done
        expect "quillmark-widget-host manual says what --system-version does on a desktop" \
            grep -q 'a desktop user does' "$work/quillmark-widget-host.man.txt"
    fi

    completions "$prefix"

    run installed-version "$app" --version
    expect "installed planner tells its version" [ "$(cat "$work/installed-version.out")" = "quillmark-app $VERSION" ]

    # The user's own settings, group file and access decision, which the demo must not touch.
    local user="$XDG_CONFIG_HOME/quillmark"
    mkdir -p "$user/group"
    printf '{"pref_theme": 3, "welcome_seen": false}\n' >"$user/defaults.json"
    printf '{"selectedCalendars": ["x"]}\n' >"$user/group/group.quillmark.json"
    printf '{"calendars": "denied"}\n' >"$user/privacy.json"
    local before
    before=$(fingerprint "$user")

    run demo "$app" --headless --demo --calendar-access granted --now 2026-03-04T10:00 --screenshot "$work/demo.png"
    expect "installed demo runs headless ($(head -c 300 "$work/demo.err"))" [ "$(rc demo)" = 0 ]
    expect "installed demo draws a PNG" bash -c '[ "$(head -c 8 "$1" | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ]' _ "$work/demo.png"
    run demo-again "$app" --headless --demo --idiom phone --screenshot "$work/demo-phone.png"
    expect "installed demo runs again with its own decision" [ "$(rc demo-again)" = 0 ]
    expect "the demo leaves the user's settings byte for byte" [ "$(fingerprint "$user")" = "$before" ]
    local demo_settings="$XDG_DATA_HOME/quillmark/demo-settings"
    expect "the demo keeps its decision beside its store" grep -q '"granted"' "$demo_settings/privacy.json"

    # The demo on a folder of the user's choosing keeps its settings beside that folder.
    run demo-store "$app" --headless --demo --store "$work/mydemo/" --calendar-access denied --screenshot "$work/demo-store.png"
    expect "demo on --store DIR runs" [ "$(rc demo-store)" = 0 ]
    expect "demo on --store DIR keeps its decision in DIR-settings" grep -q '"denied"' "$work/mydemo-settings/privacy.json"
    expect "the demo on --store DIR leaves the user's settings" [ "$(fingerprint "$user")" = "$before" ]

    # The installed widget host finds the installed plug-in and prints today.
    make_store "$work/store"
    run print "$host" --print --store "$work/store" --now 2026-03-04T08:00 --calendar-access granted
    expect "installed widget host prints ($(head -c 300 "$work/print.err"))" [ "$(rc print)" = 0 ]
    expect "its first line is the date" [ "$(head -n 1 "$work/print.out")" = "March 4" ]
    expect "it prints the all-day event first" [ "$(sed -n 2p "$work/print.out")" = "● Book fair" ]
    # ICU puts a narrow no-break space before AM.
    local third
    third=$(sed -n 3p "$work/print.out")
    expect "it prints the timed event with its time" [ "$third" = $'● 9:30\xe2\x80\xafAM Dentist' -o "$third" = "● 9:30 AM Dentist" ]
    expect "it prints nothing else" [ "$(wc -l <"$work/print.out")" = 3 ]

    # A moved prefix still works, and reads its own resources: a broken string
    # table there is reported with the moved path.
    cp -a "$prefix" "$work/moved"
    printf '[]\n' >"$work/moved/$DATADIR/quillmark/resources/strings/en.json"
    run moved "$work/moved/$BINDIR/quillmark-app" --headless --demo --screenshot "$work/moved.png"
    expect "a moved prefix runs" [ "$(rc moved)" = 0 ]
    expect "a moved prefix reads its own resources" grep -q "$work/moved/$DATADIR/quillmark/resources/strings/en.json" "$work/moved.err"
}

case "$part" in
command_line)
    command_line quillmark-app "$APP" "$source_dir/app/shell/ProgramOptions.cpp" \
        QuillmarkNew:// QuillmarkToday:// Keys: Left PageUp Home Space Escape "S sync"
    command_line quillmark-widget-host "$WIDGET_HOST" "$source_dir/platform/widgethost/HostOptions.cpp"
    ;;
installed) installed ;;
*)
    echo "unknown part $part" >&2
    exit 2
    ;;
esac

echo "$part: $passed passed, $failed failed"
[ "$failed" = 0 ]
