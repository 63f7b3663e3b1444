// quillmark-alarms: rings the alarms of the calendars the planner shows, as
// desktop notifications, on time and once.

#include "AlarmNotifier.h"
#include "AlarmTexts.h"
#include "AlarmsLock.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kName = "quillmark-alarms";

void usage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [--store DIR] [--now YYYY-MM-DDTHH:MM]\n"
                 "       %s --list [--days N] [--store DIR] [--now YYYY-MM-DDTHH:MM]\n"
                 "Shows the alarms of the calendars selected in the Quillmark planner as desktop\n"
                 "notifications, on time and once, with Snooze and Dismiss. Runs in the foreground;\n"
                 "one runs per user.\n\n"
                 "  --store DIR               the calendars (a vdir folder)\n"
                 "  --now YYYY-MM-DDTHH:MM    start the clock at this local time\n"
                 "  --list                    print the coming alarms and exit\n"
                 "  --days N                  with --list: N days ahead (1)\n"
                 "  -h, --help                this help\n"
                 "  -V, --version             the version\n",
                 kName, kName);
}

// Prints the alarms from now on, one per line, with tabs between the relative time, the title and,
// where there is one, the time of the item. Returns 1 without access to the calendars and 0
// otherwise, also when nothing is coming.
int list(const std::string& root, int days) {
    if (store::Authorization::status() != store::AuthorizationStatus::Authorized) {
        std::fprintf(stderr, "%s: %s\n", kName, foundation::localizedString("ALARMS_NO_ACCESS").c_str());
        return 1;
    }
    // Read once, so the window and every line count from the same moment.
    const auto now = foundation::Clock::now();
    const double from = now.timeIntervalSince1970();
    // Days are stretches of 86400 seconds from now, not calendar days: --days 2 reaches 172800
    // seconds ahead.
    const auto alarms = alarms::AlarmNotifier::alarmsBetween(root, from, from + days * 86400.0);
    foundation::dispatch::drainGlobal(); // the index a full read writes, for next time
    if (alarms.empty()) {
        std::printf("%s\n", foundation::localizedString("ALARMS_LIST_NONE").c_str());
    }
    for (const auto& a : alarms) {
        std::string line = alarms::AlarmTexts::relative(a.fireDate, now) + "\t" + alarms::AlarmTexts::summary(a);
        const std::string when = alarms::AlarmTexts::when(a, now);
        if (!when.empty()) {
            line += "\t" + when;
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Comes before any text is formatted, because ICU formatters take defaults such as the time
    // zone when they are created.
    foundation::ScopedEnvironment::applyToICUDefaults();
    store::EventStore::setMissingRoot(store::EventStore::MissingRoot::LeaveAlone);
    std::string root;
    bool listOnly = false;
    // Read only by list, so --days without --list is accepted and changes nothing.
    int days = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves i on to the value, so the loop does not take it for an option. The check comes
        // first, while argv[i] still names the option for the message.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", kName, argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        } else if (arg == "-V" || arg == "--version") {
            std::printf("%s %s\n", kName, QM_VERSION);
            return 0;
        } else if (arg == "--store") {
            root = value();
        } else if (arg == "--now") {
            const char* v = value();
            auto now = foundation::Calendar::dateFromLocalMinuteText(v);
            if (!now) {
                std::fprintf(stderr, "%s: --now %s is not a local time like 2027-01-04T09:30\n", kName, v);
                return 2;
            }
            foundation::Clock::startAt(*now);
        } else if (arg == "--list") {
            listOnly = true;
        } else if (arg == "--days") {
            const char* v = value();
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            // *end catches trailing text such as "7d", and an empty value yields 0 and falls below
            // 1. strtol clamps a number too large for long, which then exceeds 366, so the cast to
            // int cannot lose anything.
            if (!end || *end || n < 1 || n > 366) {
                std::fprintf(stderr, "%s: --days takes a number from 1 to 366, not %s\n", kName, v);
                return 2;
            }
            days = static_cast<int>(n);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", kName, argv[i]);
            usage(stderr);
            return 2;
        }
    }
    // Decided after the loop, so --store wins; an empty value for it also ends up here.
    if (root.empty()) {
        root = store::EventStore::defaultRoot();
    }
    std::string reason;
    if (!store::EventStore::checkRoot(root, reason)) {
        std::fprintf(stderr, "%s: %s %s\n", kName, root.c_str(), reason.c_str());
        // A list is a single reading with nothing to wait for, so it ends with an error code.
        if (listOnly) {
            return 1;
        }
        // The folder may come later (a first sync): the notifier waits for it.
    }
    if (listOnly) {
        return list(root, days);
    }
    // Taken once the bus is there: a start that cannot show anything leaves nothing behind.
    alarms::AlarmsLock lock;
    bool failed = false;
    // Declared after the lock and so destroyed before it: the lock is held until the notifier is
    // gone.
    alarms::AlarmNotifier notifier({root});
    const int status = notifier.run([&] {
        if (lock.acquire(reason)) {
            return true;
        }
        std::fprintf(stderr, "%s: %s\n", kName, reason.c_str());
        // A second start while one runs is no failure, so this matches the exact text
        // AlarmsLock::acquire sets. Other reasons, such as no private folder, lead to exit code 1
        // whatever run returns.
        failed = reason != "already running";
        return false;
    });
    return failed ? 1 : status;
}
