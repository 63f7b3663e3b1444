/*
 * Turns counts into text through ICU, falling back to plain C++ where an ICU object cannot be
 * created.
 */
#include "platform/sync/SyncWords.h"

#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>

namespace qmsync {

std::string SyncWords::number(int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    // No locale is passed, so ICU's default one decides the grouping: 1000 becomes "1,000" under
    // en_US.
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !f)
        return std::to_string(n);
    icu::UnicodeString out;
    f->format(n, out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

std::string SyncWords::count(int64_t n, const char* one, const char* other) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale::getEnglish(), status));
    // Stands when the rules cannot be loaded; 0 takes `other` either way, as in "0 items".
    bool singular = n == 1;
    if (U_SUCCESS(status) && rules)
        singular = rules->select(static_cast<double>(n)) == icu::UnicodeString("one");
    return number(n) + " " + (singular ? one : other);
}

} // namespace qmsync
