#!/usr/bin/env python3
"""Writes the bash and zsh completions of every program from one table.

Usage: completions.py OUT_DIR. Writes OUT_DIR/bash/PROGRAM and OUT_DIR/zsh/_PROGRAM.
tests/install checks the table against each program's option parser.
"""

import os
import sys

# What an option's value is: a folder, a file (with a pattern), a command, one
# of some words, or free text (nothing to offer).
DIR, COMMAND, TEXT = "dir", "command", "text"


def FILE(pattern="*"):
    return ("file", pattern)


def ONE_OF(*words):
    return ("words",) + words


COMMON = [
    ("--store", DIR, "the calendars, a vdir folder"),
    ("--now", TEXT, "start the clock at this local time, YYYY-MM-DDTHH:MM"),
    ("--calendar-access", ONE_OF("granted", "denied"), "record the calendar-access decision first"),
    ("--appearance", ONE_OF("light", "dark"), "light or dark pages, whatever the desktop says"),
    ("--headless", None, "no window, draw to PNG and exit"),
    ("--screenshot", FILE("*.png"), "the PNG file the headless screen goes to"),
    ("--help", None, "show the options"),
    ("-h", None, "show the options"),
    ("--version", None, "show the version"),
    ("-V", None, "show the version"),
]

PROGRAMS = {
    "quillmark-app": {
        "options": COMMON + [
            ("--demo", None, "a demo store around this week"),
            ("--idiom", ONE_OF("phone", "tablet"), "the layout"),
            ("--size", TEXT, "window size in points, WxH"),
            ("--pdf", FILE("*.pdf"), "write week spreads to this PDF without a window"),
            ("--weeks", TEXT, "with --pdf, this many weeks"),
            ("--paper", ONE_OF("a4", "letter"), "with --pdf, the paper size"),
            ("--import", FILE("*.ics"), "add a calendar file's items without a window"),
            ("--calendar", TEXT, "with --import, the calendar to add them to"),
        ],
        "words": ["QuillmarkNew://", "QuillmarkToday://"],
    },
    "quillmark-widget-host": {
        "options": COMMON + [
            ("--print", None, "print the date and one line per event"),
            ("--follow", None, "with --print, print again on every change"),
            ("--days", TEXT, "with --print, this many days from today"),
            ("--search", TEXT, "with --print, the titles containing this text"),
            ("--expanded", None, "start in the expanded display mode"),
            ("--size", TEXT, "width and compact height in points, WxH"),
            ("--system-version", ONE_OF(*map(str, range(9, 18))), "show the widget as that host version would"),
            ("--interval", TEXT, "seconds between updates"),
            ("--plugin", FILE("*.so"), "the widget plug-in to load"),
            ("--planner", COMMAND, "the program that opens the widget's links"),
            ("--demo", None, "a demo store around this week"),
            ("--idiom", ONE_OF("phone", "tablet"), "the layout of the planner it opens"),
            ("--format", TEXT, "with --print, json or a template such as {start-time} {title}"),
        ],
    },
    "quillmark-alarms": {
        "options": [
            ("--store", DIR, "the calendars, a vdir folder"),
            ("--now", TEXT, "start the clock at this local time, YYYY-MM-DDTHH:MM"),
            ("--list", None, "print the coming alerts and exit"),
            ("--days", TEXT, "with --list, this many days"),
            ("--help", None, "show the options"),
            ("-h", None, "show the options"),
            ("--version", None, "show the version"),
            ("-V", None, "show the version"),
        ],
    },
    "quillmark-sync": {
        "options": [
            ("--help", None, "show the commands and options"),
            ("-h", None, "show the commands and options"),
            ("--version", None, "show the version"),
            ("-V", None, "show the version"),
        ],
        # Each command's own options. record-conflict is vdirsyncer's to call, not offered.
        "commands": {
            "setup": ("set up the account and sync", [
                ("--user", TEXT, "the user name on the server"),
                ("--password-command", COMMAND, "a command that prints the password"),
                ("--store", DIR, "the calendars, a vdir folder"),
            ]),
            "now": ("sync once", [("--store", DIR, "the calendars, a vdir folder")]),
            "status": ("the last result in words", []),
            "resolve": ("end a conflict", [("--keep", ONE_OF("local", "server", "both"), "which version to keep")]),
        },
    },
}


def function_name(program):
    return "_" + program.replace("-", "_")


def bash_value(kind):
    """The bash lines that complete an option's value of this kind."""
    if kind == DIR:
        return 'compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- "$cur")'
    if kind == COMMAND:
        return 'mapfile -t COMPREPLY < <(compgen -c -- "$cur")'
    if kind == TEXT:
        return "COMPREPLY=()"
    if kind[0] == "file":
        # Folders to go into, and the files that fit.
        return ("compopt -o filenames 2>/dev/null; "
                f"mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"; compgen -f -X '!{kind[1]}' -- \"$cur\")")
    return f'mapfile -t COMPREPLY < <(compgen -W "{" ".join(kind[1:])}" -- "$cur")'


def bash_value_cases(options, indent):
    lines = []
    for name, kind, _ in options:
        if kind:
            lines.append(f"{indent}{name}) {bash_value(kind)}; return ;;")
    return lines


def bash(program, entry):
    fn = function_name(program)
    options = entry["options"]
    out = [f"# bash completion for {program} (written by packaging/completions.py)", f"{fn}() {{",
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}",
           "    # URLs hold colons, which bash splits words at: take the word as typed.",
           "    if declare -F _get_comp_words_by_ref >/dev/null; then _get_comp_words_by_ref -n : cur prev; fi"]
    commands = entry.get("commands")
    if commands:
        # The command is the first word that is no option and no option's value.
        takes_value = sorted({n for _, (_, opts) in commands.items() for n, k, _ in opts if k})
        out += ["    local command='' i",
                "    for ((i = 1; i < COMP_CWORD; i++)); do",
                "        case ${COMP_WORDS[i]} in",
                f"            {'|'.join(takes_value)}) ((i++)) ;;",
                "            -*) ;;",
                "            *) command=${COMP_WORDS[i]}; break ;;",
                "        esac",
                "    done",
                "    case $command in"]
        for name, (_, opts) in commands.items():
            out.append(f"        {name})")
            if any(k for _, k, _ in opts):
                out.append("            case $prev in")
                out += bash_value_cases(opts, "                ")
                out.append("            esac")
            words = " ".join(n for n, _, _ in opts)
            out.append(f'            mapfile -t COMPREPLY < <(compgen -W "{words}" -- "$cur"); return ;;')
        out.append('        "") mapfile -t COMPREPLY < <(compgen -W "%s %s" -- "$cur") ;;'
                   % (" ".join(commands), " ".join(n for n, _, _ in options)))
        out.append("    esac")
    else:
        out.append("    case $prev in")
        out += bash_value_cases(options, "        ")
        out.append("    esac")
        words = " ".join([n for n, _, _ in options] + entry.get("words", []))
        out.append(f'    mapfile -t COMPREPLY < <(compgen -W "{words}" -- "$cur")')
        if entry.get("words"):
            out.append('    if declare -F __ltrim_colon_completions >/dev/null; then __ltrim_colon_completions "$cur"; fi')
    out += ["}", f"complete -F {fn} {program}", ""]
    return "\n".join(out)


def zsh_action(kind):
    if kind == DIR:
        return "_files -/"
    if kind == COMMAND:
        return "_command_names -e"
    if kind == TEXT:
        return " "
    if kind[0] == "file":
        return f'_files -g "{kind[1]}"'
    return "(" + " ".join(kind[1:]) + ")"


def zsh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def zsh_specs(options):
    specs = []
    short = {"--help": "-h", "--version": "-V"}
    done = set()
    for name, kind, text in options:
        if name in done:
            continue
        text = text.replace(":", "\\:")
        if name in short:
            # -h and --help are one choice, and end the line.
            specs.append(f"'(- *)'{{{short[name]},{name}}}" + zsh_quote(f"[{text}]"))
            done.update({name, short[name]})
            continue
        line = f"{name}[{text}]"
        if kind:
            line += f":{name[2:]}:{zsh_action(kind)}"
        specs.append(zsh_quote(line))
        done.add(name)
    return specs


def zsh(program, entry):
    fn = function_name(program)
    out = [f"#compdef {program}", f"# zsh completion for {program} (written by packaging/completions.py)", ""]
    commands = entry.get("commands")
    if commands:
        out += [f"{fn}_commands() {{", "    local -a commands", "    commands=("]
        out += ["        " + zsh_quote(f"{name}:{text}") for name, (text, _) in commands.items()]
        out += ["    )", f"    _describe command commands", "}", "",
                f"{fn}() {{", "    local curcontext=$curcontext state line", "    _arguments -C \\"]
        out += [f"        {s} \\" for s in zsh_specs(entry["options"])]
        out += [f"        '1:command:{fn}_commands' \\", "        '*::argument:->argument'",
                "    [[ $state == argument ]] || return", "    case $words[1] in"]
        for name, (_, opts) in commands.items():
            specs = zsh_specs(opts)
            if specs:
                out.append(f"        {name}) _arguments " + " ".join(specs) + " '*: :' ;;")
            else:
                out.append(f"        {name}) _message 'no more arguments' ;;")
        out += ["    esac", "}"]
    else:
        if entry.get("words"):
            out += [f"{fn}_urls() {{", "    compadd -- " + " ".join(entry["words"]), "}", ""]
        out += [f"{fn}() {{", "    _arguments -s \\"]
        out += [f"        {s} \\" for s in zsh_specs(entry["options"])]
        out.append(f"        '*:URL:{fn}_urls'" if entry.get("words") else "        '*: :'")
        out.append("}")
    out += ["", f'{fn} "$@"', ""]
    return "\n".join(out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    for shell in ("bash", "zsh"):
        os.makedirs(os.path.join(root, shell), exist_ok=True)
    for program, entry in PROGRAMS.items():
        with open(os.path.join(root, "bash", program), "w") as f:
            f.write(bash(program, entry))
        with open(os.path.join(root, "zsh", "_" + program), "w") as f:
            f.write(zsh(program, entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
