/*
 * Replaces the process's locale, language and time zone variables together with ICU's defaults,
 * and puts both back on destruction. The constructor saves the old state before changing anything,
 * and sets ICU's defaults last because they are derived from the new variables. Both ends first
 * wait for the global queue, so queued work does not see the environment change under it.
 */
#include "platform/foundation/ScopedEnvironment.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace foundation {

namespace {

// An absent value unsets the variable, so one that was unset does not come back as an empty
// string.
void setOrUnset(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

} // namespace

ScopedEnvironment::ScopedEnvironment(const std::string& locale, const std::string& timeZone,
                                     const std::vector<std::string>& languages) {
    // Work still queued reads the environment: it finishes first.
    dispatch::drainGlobal();
    m_icuLocale = icu::Locale::getDefault().getName();
    // This zone is owned here until the destructor passes it to adoptDefault(), which takes
    // ownership; it must not be deleted as well.
    m_icuZone = icu::TimeZone::createDefault();
    for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG", "LANGUAGE", "TZ"}) {
        const char* value = std::getenv(name);
        m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_TIME");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", (locale + ".UTF-8").c_str(), 1);
    // Joined with colons: {"nl", "en"} becomes "nl:en".
    std::string list;
    for (const auto& language : languages)
        list += (list.empty() ? "" : ":") + language;
    setOrUnset("LANGUAGE", languages.empty() ? std::nullopt : std::optional<std::string>(list));
    setOrUnset("TZ", timeZone.empty() ? std::nullopt : std::optional<std::string>(timeZone));
    applyToICUDefaults();
}

ScopedEnvironment::~ScopedEnvironment() {
    dispatch::drainGlobal();
    for (const auto& saved : m_saved)
        setOrUnset(saved.name, saved.value);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale::createFromName(m_icuLocale.c_str()), status);
    icu::TimeZone::adoptDefault(m_icuZone);
}

void ScopedEnvironment::applyToICUDefaults() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(Locale::current().icuLocale(), status);
    icu::TimeZone::setDefault(TimeZone::system().icuTimeZone());
}

} // namespace foundation
