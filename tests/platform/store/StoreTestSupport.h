/*
 * Gives store tests a throwaway directory tree and the helpers to fill it. The fixture points the
 * XDG variables into a fresh temporary directory before it touches authorization, and the scoped
 * guards put the process-wide state back when they are destroyed. A test writes calendar folders
 * and item files under the root, opens a store on that root, then queries it or spins the main
 * loop until a change shows.
 */
#pragma once

#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace storetest {

namespace fs = std::filesystem;

// Binary mode keeps CRLF intact for exact comparisons. A file that can't be opened reads as an
// empty string.
inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders and replaces any earlier content.
inline void writeAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied because setenv may invalidate the pointer getenv returned. Only the
    // pointer to the name is kept, so the name must outlive this object; a literal does.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset is removed again rather than left empty.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// ICU's default zone for one scope.
class ScopedZone {
public:
    explicit ScopedZone(const char* id) : m_old(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    }
    // adoptDefault takes ownership of the saved zone, so it must not be deleted here. A copy of
    // this object would hand the same pointer over twice, hence no copying.
    ~ScopedZone() { icu::TimeZone::adoptDefault(m_old); }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    icu::TimeZone* m_old;
};

// A temporary home with its own XDG folders, access granted, and a store root in it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/qm-store-test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_config = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (m_dir / "config").string());
        m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (m_dir / "data").string());
        m_cache = std::make_unique<ScopedEnv>("XDG_CACHE_HOME", (m_dir / "cache").string());
        store::Authorization::reload();
        store::Authorization::record(true);
        root = m_dir / "vdir";
    }
    void TearDown() override {
        // Must come before the folder is removed, or queued work could still be using its files.
        foundation::dispatch::drainGlobal(); // background work of the stores is done
        store::Authorization::reload();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // A calendar folder with metadata.
    void makeCalendar(const std::string& id, const std::string& title, const std::string& color = "#112233") {
        fs::create_directories(root / id);
        writeAll(root / id / "displayname", title);
        // An empty color leaves the calendar without a color file.
        if (!color.empty()) {
            writeAll(root / id / "color", color);
        }
    }

    // An .ics file from lines joined with CRLF.
    void writeIcs(const std::string& calendar, const std::string& name, const std::string& body) {
        // The body is written unchanged, so it must already have its CRLF endings, as ics()
        // produces.
        writeAll(root / calendar / name, body);
    }

    std::shared_ptr<store::EventStore> open(bool watch = false) { return store::EventStore::create(root.string(), watch); }

    std::vector<std::shared_ptr<store::Event>> eventsBetween(store::EventStore& s, double from, double to) {
        auto p = s.predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                                   foundation::Date::fromSecondsSince1970(to), std::nullopt);
        return s.eventsMatchingPredicate(p);
    }

    // Runs the main loop until `done` or `seconds` of real time.
    static bool spinUntil(const std::function<bool()>& done, double seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            foundation::RunLoop::main().runOnce(0.01);
            if (done()) {
                return true;
            }
        }
        // One last check after the deadline; with zero seconds it is the only one, and the loop
        // never runs.
        return done();
    }

    fs::path m_dir;
    fs::path root;

private:
    // These outlive TearDown, so the XDG variables still point into the temporary home while it
    // runs.
    std::unique_ptr<ScopedEnv> m_config, m_data, m_cache;
};

// Seconds since 1970 of a UTC date-time.
inline double utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // tm counts years from 1900 and months from 0, and timegm ignores the local zone: utc(2026, 3,
    // 1) gives 1772323200.
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm));
}

// Wraps components in a calendar, turning each LF into CRLF and dropping blank lines. Input must
// use bare LF, since a CR already there would be doubled.
inline std::string ics(const std::string& components) {
    std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//Test//EN\r\n";
    std::istringstream in(components);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            out += line + "\r\n";
        }
    }
    return out + "END:VCALENDAR\r\n";
}

} // namespace storetest
