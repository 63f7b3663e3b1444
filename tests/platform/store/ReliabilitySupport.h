#pragma once

// What the crash and race tests share with their helper program: the items a
// store holds, keyed by a name each item carries for life (an event's
// location, a reminder's notes), and one line of text for each item's state.

#include "platform/store/EventStore.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace reliability {

// Series repeat weekly from a day in the first week of March 2026 (UTC); the
// window holds their first eight occurrences.
constexpr double kWeek = 7 * 86400.0;
constexpr double kWindowStart = 1772323200; // 2026-03-01T00:00Z
constexpr double kWindowEnd = 1777593600;   // 2026-05-01T00:00Z
constexpr int kOccurrences = 8;

struct ItemState {
    enum class Kind { Single, Series, Reminder };
    Kind kind = Kind::Single;
    std::string calendar;
    std::string title; // no spaces
    int priority = 0;  // reminders
    // Series: occurrences 1..7 changed on their own (their title) or removed ("-").
    std::map<int, std::string> occurrences;

    bool operator==(const ItemState&) const = default;

    std::string line() const {
        std::string out = kind == Kind::Single ? "single" : kind == Kind::Series ? "series" : "reminder";
        out += " " + calendar + " " + title + " " + std::to_string(priority);
        for (const auto& [k, t] : occurrences) {
            out += " " + std::to_string(k) + "=" + t;
        }
        return out;
    }
    static ItemState fromLine(const std::string& text) {
        ItemState s;
        std::istringstream in(text);
        std::string kind;
        in >> kind >> s.calendar >> s.title >> s.priority;
        s.kind = kind == "single" ? Kind::Single : kind == "series" ? Kind::Series : Kind::Reminder;
        std::string occurrence;
        while (in >> occurrence) {
            size_t eq = occurrence.find('=');
            s.occurrences[std::stoi(occurrence.substr(0, eq))] = occurrence.substr(eq + 1);
        }
        return s;
    }
};

// One copy of an item as the store shows it, with what it takes to change it.
struct ItemCopy {
    ItemState state;
    std::map<int, std::shared_ptr<store::Event>> occurrences; // by week; single events at 0
    std::shared_ptr<store::Reminder> reminder;
};

inline std::vector<std::shared_ptr<store::Reminder>> allReminders(store::EventStore& s) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::vector<std::shared_ptr<store::Reminder>> out;
    s.fetchRemindersMatchingPredicate(s.predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt,
                                                                                          std::nullopt),
                                      [&](std::optional<std::vector<std::shared_ptr<store::Reminder>>> found) {
                                          std::lock_guard lock(mutex);
                                          if (found) {
                                              out = std::move(*found);
                                          }
                                          done = true;
                                          cv.notify_all();
                                      });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    return out;
}

// Every item of the store by name; more than one copy of a name is kept apart
// (a move cut short leaves the new copy beside the old one).
inline std::map<std::string, std::vector<ItemCopy>> readStore(store::EventStore& s) {
    std::map<std::string, std::vector<ItemCopy>> out;
    // Copies by file: an item's identifier.
    std::map<std::string, std::pair<std::string, size_t>> byIdentifier;
    auto p = s.predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(kWindowStart),
                                               foundation::Date::fromSecondsSince1970(kWindowEnd), std::nullopt);
    auto events = s.eventsMatchingPredicate(p);
    // Series first occurrence: the earliest original start of each.
    std::map<std::string, double> seriesStart;
    for (const auto& e : events) {
        if (e->occurrenceDate()) {
            double at = e->occurrenceDate()->timeIntervalSince1970();
            auto [it, added] = seriesStart.emplace(e->calendarItemIdentifier(), at);
            if (!added && at < it->second) {
                it->second = at;
            }
        }
    }
    for (const auto& e : events) {
        const std::string& id = e->calendarItemIdentifier();
        auto known = byIdentifier.find(id);
        if (known == byIdentifier.end()) {
            ItemCopy copy;
            copy.state.kind = e->occurrenceDate() ? ItemState::Kind::Series : ItemState::Kind::Single;
            copy.state.calendar = e->calendar() ? e->calendar()->calendarIdentifier() : "?";
            auto& copies = out[e->location()];
            copies.push_back(std::move(copy));
            known = byIdentifier.emplace(id, std::make_pair(e->location(), copies.size() - 1)).first;
        }
        ItemCopy& copy = out[known->second.first][known->second.second];
        int k = 0;
        if (e->occurrenceDate()) {
            k = static_cast<int>((e->occurrenceDate()->timeIntervalSince1970() - seriesStart[id]) / kWeek + 0.5);
        }
        copy.occurrences[k] = e;
    }
    for (auto& [name, copies] : out) {
        for (auto& copy : copies) {
            if (copy.state.kind == ItemState::Kind::Single) {
                copy.state.title = copy.occurrences.begin()->second->title();
                continue;
            }
            copy.state.title = copy.occurrences.count(0) ? copy.occurrences[0]->title() : "?";
            for (int k = 1; k < kOccurrences; ++k) {
                auto it = copy.occurrences.find(k);
                if (it == copy.occurrences.end()) {
                    copy.state.occurrences[k] = "-";
                } else if (it->second->title() != copy.state.title) {
                    copy.state.occurrences[k] = it->second->title();
                }
            }
        }
    }
    for (const auto& r : allReminders(s)) {
        ItemCopy copy;
        copy.state.kind = ItemState::Kind::Reminder;
        copy.state.calendar = r->calendar() ? r->calendar()->calendarIdentifier() : "?";
        copy.state.title = r->title();
        copy.state.priority = r->priority();
        copy.reminder = r;
        out[r->notes()].push_back(std::move(copy));
    }
    return out;
}

// The value of a property line ("SUMMARY") in an item's text, or "" when it has none.
inline std::string field(const std::string& text, const std::string& name) {
    size_t at = text.find("\r\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    at += 3 + name.size();
    return text.substr(at, text.find("\r\n", at) - at);
}

} // namespace reliability
