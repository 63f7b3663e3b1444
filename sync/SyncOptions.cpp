/*
 * Turns the program's arguments into a SyncOptions value or an error text, and holds the help
 * text. parse works in three stages: a loop takes the options and gathers the other words, the
 * first of those words picks the command and how many words may follow it, and the closing checks
 * refuse options that belong to another command. Help and version leave from inside the loop, so
 * nothing after them is looked at. When parse gives no value, main prints the error with the usage
 * text and exits with 4.
 */
#include "SyncOptions.h"

#include <string_view>

const char* SyncOptions::usage() {
    return "Usage: quillmark-sync COMMAND [options]\n"
           "Syncs the planner's calendars with a CalDAV server through vdirsyncer.\n\n"
           "  setup URL --user NAME [--password-command CMD] [--store DIR]\n"
           "                  set up the account, find the server's calendars and sync\n"
           "  now [--store DIR]   sync once (waits for a sync already running)\n"
           "  status          the last result in words\n"
           "  resolve ID --keep local|server|both\n"
           "                  end a conflict: keep this computer's version, the\n"
           "                  server's, or both (this computer's as a new item)\n\n"
           "  --password-command CMD   prints the password (default: secret-tool lookup\n"
           "                           service quillmark-sync user NAME server HOST)\n"
           "  --store DIR     the calendars (default $XDG_DATA_HOME/quillmark/calendars)\n"
           "  -h, --help      this help\n"
           "  -V, --version   the version\n\n"
           "Exit status: 0 done, 1 failed, 2 conflicts remain, 3 not set up, 4 bad usage.\n";
}

std::optional<SyncOptions> SyncOptions::parse(int argc, char** argv, std::string& error) {
    SyncOptions o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Hands out the word after the option and moves i onto it, so the loop does not read the
        // value again as an argument. The value is taken as it stands, even with a leading dash:
        // "--user -x" sets the user to "-x".
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        // Returning at once lets help win over later mistakes: "-h --bogus" shows the help, while
        // "--bogus -h" stops at the unknown option first.
        if (arg == "-h" || arg == "--help") {
            o.command = Command::Help;
            return o;
        } else if (arg == "-V" || arg == "--version") {
            o.command = Command::Version;
            return o;
        } else if (arg == "--user") {
            const char* v = value("--user");
            if (!v)
                return std::nullopt;
            o.user = v;
        } else if (arg == "--password-command") {
            const char* v = value("--password-command");
            if (!v)
                return std::nullopt;
            o.passwordCommand = v;
        } else if (arg == "--store") {
            const char* v = value("--store");
            if (!v)
                return std::nullopt;
            // An empty value, as from a quoted but unset shell variable, is refused here because
            // it names no folder to make absolute later.
            if (!*v) {
                error = "--store needs a folder";
                return std::nullopt;
            }
            o.store = v;
        } else if (arg == "--keep") {
            const char* v = value("--keep");
            if (!v)
                return std::nullopt;
            o.keep = v;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        } else {
            // A lone "-" and an empty argument also land here, since the option test asks for at
            // least two characters.
            positional.emplace_back(arg);
        }
    }
    if (positional.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    const std::string command = positional[0];
    // Once the command word is gone, the counts below concern its operands alone; the word was
    // copied first because erase destroys it.
    positional.erase(positional.begin());
    // Reports the first operand beyond the allowed number. For "setup URL more", allowed is 1 and
    // two operands remain, so positional[1], "more", is named.
    auto extra = [&](size_t allowed) {
        if (positional.size() > allowed) {
            error = "unexpected argument " + positional[allowed];
            return true;
        }
        return false;
    };
    if (command == "setup") {
        o.command = Command::Setup;
        if (positional.empty()) {
            error = "setup needs the server's address";
            return std::nullopt;
        }
        if (extra(1))
            return std::nullopt;
        o.url = positional[0];
        if (o.user.empty()) {
            error = "setup needs --user NAME";
            return std::nullopt;
        }
    } else if (command == "now") {
        o.command = Command::Now;
        if (extra(0))
            return std::nullopt;
    } else if (command == "status") {
        o.command = Command::Status;
        if (extra(0))
            return std::nullopt;
    } else if (command == "resolve") {
        o.command = Command::Resolve;
        if (positional.empty()) {
            error = "resolve needs a conflict's ID (quillmark-sync status lists them)";
            return std::nullopt;
        }
        if (extra(1))
            return std::nullopt;
        o.conflictId = positional[0];
        // A missing --keep leaves the text empty and fails here too. The resolve function in
        // main.cpp dereferences what keepFromName returns without testing it, relying on this
        // check to let just these three words through.
        if (o.keep != "local" && o.keep != "server" && o.keep != "both") {
            error = "resolve needs --keep local, --keep server or --keep both";
            return std::nullopt;
        }
    } else if (command == "record-conflict") {
        // vdirsyncer's conflict command: this computer's version, then the server's.
        o.command = Command::RecordConflict;
        if (positional.size() != 2) {
            error = "record-conflict takes two files";
            return std::nullopt;
        }
        o.files = positional;
    } else {
        error = "unknown command " + command;
        return std::nullopt;
    }
    // These checks wait until the command is known, because options may stand before it, as in
    // "--store DIR now". The optional fields count as given even when empty, while user and keep
    // count as given when they hold text.
    bool wantsStore = o.command == Command::Setup || o.command == Command::Now;
    if (o.store && !wantsStore) {
        error = "--store goes with setup or now";
        return std::nullopt;
    }
    if (!o.user.empty() && o.command != Command::Setup) {
        error = "--user goes with setup";
        return std::nullopt;
    }
    if (o.passwordCommand && o.command != Command::Setup) {
        error = "--password-command goes with setup";
        return std::nullopt;
    }
    if (!o.keep.empty() && o.command != Command::Resolve) {
        error = "--keep goes with resolve";
        return std::nullopt;
    }
    return o;
}
