// An item whose value sits on one unfolded line of 8 MB (an attachment or a
// pasted text another program wrote that way): opening the store on it, showing
// its week, and saving an edit of its title. Each should take well under half a
// second. libical alone on the unfolded line is the reference: its cost grows
// with the square of the line's length.

#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/store/ItemRecord.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kDir = "/tmp/quillmark-bench-longline";

double utcSeconds(int y, int mo, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    return static_cast<double>(timegm(&tm));
}

// One event with `bytes` of value on one line of property `name`.
std::string longLineItem(const std::string& name, size_t bytes) {
    std::string value(bytes, 'A');
    for (size_t i = 61; i < bytes; i += 62) {
        value[i] = name == "DESCRIPTION" ? ' ' : '+';
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:long\r\n"
           "DTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:Long line\r\n" +
           name + (name == "ATTACH" ? ";VALUE=BINARY;ENCODING=BASE64:" : ":") + value +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::shared_ptr<store::EventStore> storeWith(const std::string& text) {
    const fs::path root = kDir / "store";
    fs::remove_all(root);
    fs::create_directories(root / "cal");
    std::ofstream(root / "cal" / "displayname") << "Cal";
    std::ofstream(root / "cal" / "long.ics", std::ios::binary) << text;
    fs::create_directories(kDir / "config");
    ::setenv("XDG_CONFIG_HOME", (kDir / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (kDir / "cache").c_str(), 1);
    store::Authorization::reload();
    store::Authorization::record(true);
    return store::EventStore::create(root.string(), false);
}

std::vector<std::shared_ptr<store::Event>> week(store::EventStore& s) {
    auto p = s.predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(utcSeconds(2026, 3, 9)),
                                               foundation::Date::fromSecondsSince1970(utcSeconds(2026, 3, 16)),
                                               std::nullopt);
    return s.eventsMatchingPredicate(p);
}

const char* propertyFor(int64_t which) { return which == 0 ? "DESCRIPTION" : "ATTACH"; }

// libical on the line as written, for comparison (MB as the argument).
void BM_LibicalUnfolded(benchmark::State& state) {
    const std::string text = longLineItem("DESCRIPTION", static_cast<size_t>(state.range(0)) * 1000 * 1000);
    for (auto _ : state) {
        icalcomponent* c = icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(c);
        icalcomponent_free(c);
    }
}
BENCHMARK(BM_LibicalUnfolded)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The store's reading of one item.
void BM_ParseItem(benchmark::State& state) {
    const std::string text = longLineItem(propertyFor(state.range(0)), 8 * 1000 * 1000);
    for (auto _ : state) {
        std::string error;
        auto item = store::detail::parseItem(text, error);
        if (!item) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_ParseItem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A store opened on the item and its week asked for: the item is shown.
void BM_OpenAndShow(benchmark::State& state) {
    const std::string text = longLineItem(propertyFor(state.range(0)), 8 * 1000 * 1000);
    for (auto _ : state) {
        state.PauseTiming();
        storeWith(text).reset();
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
        auto s = store::EventStore::create((kDir / "store").string(), false);
        auto events = week(*s);
        if (events.size() != 1) {
            state.SkipWithError("the item was not shown");
        }
        state.PauseTiming();
        s.reset();
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndShow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// An edit of the title saved (read back included).
void BM_SaveTitle(benchmark::State& state) {
    const std::string text = longLineItem(propertyFor(state.range(0)), 8 * 1000 * 1000);
    auto s = storeWith(text);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto e = week(*s).at(0);
        e->setTitle("Long line " + std::to_string(++n));
        state.ResumeTiming();
        store::StoreError error;
        if (!s->saveEvent(e, store::Span::ThisEvent, &error)) {
            state.SkipWithError(error.message.c_str());
        }
    }
    foundation::dispatch::drainGlobal();
}
BENCHMARK(BM_SaveTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
