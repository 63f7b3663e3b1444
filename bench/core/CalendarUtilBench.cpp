// Cost per call of the date operations a week spread calls hundreds of times
// per page turn. Each runs in a German locale in Berlin, with user defaults in
// a temporary folder (the week-start rule reads them at every call).

#include "core/CalendarUtil.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Setup {
    std::filesystem::path configHome;
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
        configHome = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        ::setenv("LANG", "de_DE.UTF-8", 1);
        ::setenv("TZ", "Europe/Berlin", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_TIME");
        foundation::ScopedEnvironment::applyToICUDefaults();
        foundation::UserDefaults::standardUserDefaults().setString("monday", "pref_firstDayOfWeek");
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(configHome, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Thursday 5 March 2026, 09:05 in Berlin, stepped by an hour per call so no
// two calls format the same instant.
foundation::Date dateFor(int64_t i) { return foundation::Date::fromSecondsSince1970(1772697900.0 + 3600.0 * (i % 500)); }

void BM_getTimeFor(benchmark::State& state) {
    setup();
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::getTimeFor(dateFor(i++)));
}
BENCHMARK(BM_getTimeFor);

void BM_getMondayOfWeekForDate(benchmark::State& state) {
    setup();
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::getMondayOfWeekForDate(dateFor(i++)));
}
BENCHMARK(BM_getMondayOfWeekForDate);

void BM_getNameOfDayFor_short(benchmark::State& state) {
    setup();
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::getNameOfDayFor(dateFor(i++), true));
}
BENCHMARK(BM_getNameOfDayFor_short);

void BM_getNameOfDayFor_long(benchmark::State& state) {
    setup();
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::getNameOfDayFor(dateFor(i++), false));
}
BENCHMARK(BM_getNameOfDayFor_long);

void BM_getCurrentDateNormalStyleWithoutYear(benchmark::State& state) {
    setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::getCurrentDateNormalStyleWithoutYear());
}
BENCHMARK(BM_getCurrentDateNormalStyleWithoutYear);

} // namespace

namespace {

// The part of the week-start rule that reads the setting (a stat of the file per call).
void BM_readFirstDayOfWeekSetting(benchmark::State& state) {
    setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarUtil::weekStartsOnSunday());
}
BENCHMARK(BM_readFirstDayOfWeekSetting);

} // namespace
