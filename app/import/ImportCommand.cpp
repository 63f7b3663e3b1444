/*
 * Imports a calendar file from the command line and reports the outcome item by item. The run
 * checks access, reads the file and settles the target calendars before it writes, so each early
 * return leaves the store untouched. The items then go to the store in one call, and the results
 * are matched to them by position. Text taken from the file passes through printable on its way to
 * the terminal.
 */
#include "app/import/ImportCommand.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"

namespace {

// Text from the file, fit for one line of a terminal: no control characters (escape sequences, line breaks).
std::string printable(const std::string& text) {
    std::string out;
    // The unsigned type matters: as signed values the bytes of UTF-8 letters would be negative,
    // fall below 0x20 and turn into question marks. A title "a", line break, "b" comes out as
    // "a?b".
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return out;
}

std::string dayAndTime(const store::CalendarFile::Item& item) {
    if (!item.start)
        return "no date";
    // For scripts: the same digits and order in every language, in the planner's time zone.
    foundation::DateFormatter formatter;
    formatter.setLocale(foundation::Locale::withIdentifier("en_US_POSIX"));
    formatter.setDateFormat(item.allDay ? "yyyy-MM-dd" : "yyyy-MM-dd HH:mm");
    return formatter.stringFromDate(*item.start);
}

} // namespace

store::CalendarPtr ImportCommand::calendarNamed(const std::vector<store::CalendarPtr>& calendars,
                                                const std::string& name) {
    // Identifiers are tried over the whole list before any title, so a calendar whose title equals
    // another's identifier can't take its place, even when it comes first.
    for (const auto& c : calendars)
        if (c->calendarIdentifier() == name)
            return c;
    for (const auto& c : calendars)
        if (c->title() == name)
            return c;
    return nullptr;
}

int ImportCommand::run(store::EventStore& store, const std::string& path, const std::optional<std::string>& calendar,
                       FILE* out, FILE* err) {
    if (store::EventStore::authorizationStatusForEntityType(store::EntityType::Event) !=
        store::AuthorizationStatus::Authorized) {
        std::fprintf(err, "quillmark-app: no access to the calendars; grant it in the planner or add "
                          "--calendar-access granted\n");
        return 1;
    }
    store::CalendarFile::Failure failure;
    std::string error;
    auto file = store::CalendarFile::read(path, failure, error);
    if (!file) {
        std::fprintf(err, "quillmark-app: cannot import %s: %s\n", printable(path).c_str(), printable(error).c_str());
        return 1;
    }
    const auto eventCalendars = store.calendarsForNewEvents();
    const auto taskLists = store.calendarsForNewReminders();
    // Without a named calendar, events and tasks each go to the first calendar that accepts them;
    // null stands for a kind with no such calendar.
    store::CalendarPtr events = eventCalendars.empty() ? nullptr : eventCalendars.front();
    store::CalendarPtr tasks = taskLists.empty() ? nullptr : taskLists.front();
    if (calendar) {
        auto named = calendarNamed(store.calendarsForEntityType(store::EntityType::Event), *calendar);
        if (!named) {
            std::string known;
            for (const auto& c : store.calendarsForEntityType(store::EntityType::Event))
                known += (known.empty() ? "" : ", ") + c->calendarIdentifier();
            std::fprintf(err, "quillmark-app: no calendar \"%s\" (there are: %s)\n", calendar->c_str(),
                         known.empty() ? "none" : known.c_str());
            return 1;
        }
        // Compares by identifier, so it doesn't matter that the lists come from separate calls to
        // the store.
        auto holds = [&](const std::vector<store::CalendarPtr>& list) {
            return calendarNamed(list, named->calendarIdentifier()) != nullptr;
        };
        // Only the kinds the file really holds are checked: a file with nothing but tasks may name
        // a calendar that takes no events.
        if (file->count(store::EntityType::Event) > 0 && !holds(eventCalendars)) {
            std::fprintf(err, "quillmark-app: \"%s\" is a task list; the file holds events\n", calendar->c_str());
            return 1;
        }
        if (file->count(store::EntityType::Reminder) > 0 && !holds(taskLists)) {
            std::fprintf(err, "quillmark-app: \"%s\" holds no tasks; the file holds tasks\n", calendar->c_str());
            return 1;
        }
        events = tasks = named;
    }
    int status = 0;
    // Parts the reader left out don't stop the import, but they do make the exit status 1.
    for (const auto& problem : file->problems) {
        std::fprintf(err, "skipped: %s\n", printable(problem).c_str());
        status = 1;
    }
    if (file->invitation)
        std::fprintf(err, "note: an invitation; its events are added, not answered\n");
    // The pointers lead into file->items, so the file must stay alive and unchanged until the last
    // result is printed.
    std::vector<const store::CalendarFile::Item*> items;
    for (const auto& i : file->items)
        items.push_back(&i);
    // An empty identifier tells the store that there is no target for that kind.
    auto results = store.importItems(items, events ? events->calendarIdentifier() : std::string(),
                                     tasks ? tasks->calendarIdentifier() : std::string());
    using Outcome = store::EventStore::ImportResult::Outcome;
    for (size_t k = 0; k < results.size(); ++k) {
        const auto& item = *items[k];
        const auto& r = results[k];
        const std::string title = item.title.empty() ? "(no title)" : printable(item.title);
        if (r.outcome == Outcome::Failed) {
            std::fprintf(err, "failed: %s (%s, UID %s): %s\n", title.c_str(), dayAndTime(item).c_str(),
                         printable(item.uid).c_str(), printable(r.error.message).c_str());
            status = 1;
            // One failed item doesn't end the report; the others still get their lines.
            continue;
        }
        const char* what = r.outcome == Outcome::Added ? "added" : r.outcome == Outcome::Updated ? "updated" : "unchanged";
        // Names the calendar the result gives, not the one chosen above.
        std::fprintf(out, "%s: %s (%s) in %s\n", what, title.c_str(), dayAndTime(item).c_str(),
                     r.calendarIdentifier.c_str());
    }
    std::fflush(out);
    return status;
}
