#pragma once

#include <optional>
#include <string>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Locale;
class TimeZone;
U_NAMESPACE_END

namespace foundation {

// Sets the locale, the language list and the time zone for one scope (tests,
// `--locale`-style start-up options) and restores everything afterwards.
// Our own Locale::current() and TimeZone::system() follow the environment,
// and ICU's default locale and zone are set to match.
// Changes process environment: use it on the main thread, where no thread
// but the global queue's may be running (its work is waited for).
class ScopedEnvironment {
public:
    // `locale` like "de_DE"; `languages` like {"nl", "en"} (empty: LANGUAGE unset);
    // `timeZone` like "Europe/Berlin" (empty: TZ unset).
    ScopedEnvironment(const std::string& locale, const std::string& timeZone,
                      const std::vector<std::string>& languages = {});
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Makes ICU's default locale and zone follow our current ones (start-up).
    static void applyToICUDefaults();

private:
    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<SavedVariable> m_saved;
    std::string m_icuLocale;
    icu::TimeZone* m_icuZone = nullptr;
};

} // namespace foundation
