#include "app/import/ImportCommand.h"

#include <ctime>

namespace {

std::string dayAndTime(const store::CalendarFile::Item& item) {
    if (!item.start)
        return "no date";
    const std::time_t t = static_cast<std::time_t>(item.start->timeIntervalSince1970());
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, item.allDay ? "%Y-%m-%d" : "%Y-%m-%d %H:%M", &tm);
    return buffer;
}

} // namespace

store::CalendarPtr ImportCommand::calendarNamed(const std::vector<store::CalendarPtr>& calendars,
                                                const std::string& name) {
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
        std::fprintf(err, "quillmark-app: cannot import %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const auto eventCalendars = store.calendarsForNewEvents();
    const auto taskLists = store.calendarsForNewReminders();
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
        auto holds = [&](const std::vector<store::CalendarPtr>& list) {
            return calendarNamed(list, named->calendarIdentifier()) != nullptr;
        };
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
    for (const auto& problem : file->problems) {
        std::fprintf(err, "skipped: %s\n", problem.c_str());
        status = 1;
    }
    if (file->invitation)
        std::fprintf(err, "note: an invitation; its events are added, not answered\n");
    std::vector<const store::CalendarFile::Item*> items;
    for (const auto& i : file->items)
        items.push_back(&i);
    auto results = store.importItems(items, events ? events->calendarIdentifier() : std::string(),
                                     tasks ? tasks->calendarIdentifier() : std::string());
    using Outcome = store::EventStore::ImportResult::Outcome;
    for (size_t k = 0; k < results.size(); ++k) {
        const auto& item = *items[k];
        const auto& r = results[k];
        const std::string title = item.title.empty() ? "(no title)" : item.title;
        if (r.outcome == Outcome::Failed) {
            std::fprintf(err, "failed: %s (%s, UID %s): %s\n", title.c_str(), dayAndTime(item).c_str(),
                         item.uid.c_str(), r.error.message.c_str());
            status = 1;
            continue;
        }
        const char* what = r.outcome == Outcome::Added ? "added" : r.outcome == Outcome::Updated ? "updated" : "unchanged";
        std::fprintf(out, "%s: %s (%s) in %s\n", what, title.c_str(), dayAndTime(item).c_str(),
                     r.calendarIdentifier.c_str());
    }
    std::fflush(out);
    return status;
}
