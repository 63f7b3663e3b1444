// An .ics file from anywhere: parsed, its series expanded around its start,
// and split into content lines that give back the same bytes.

#include "FuzzSupport.h"

#include "platform/store/IcsDocument.h"
#include "platform/store/ItemRecord.h"
#include "platform/store/Recurrence.h"
#include "platform/store/ZoneResolver.h"

#include <cmath>

using namespace store::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Untouched lines keep their bytes: the edit path depends on it.
    IcsDocument doc(text);
    fuzz::expect(doc.text() == text, "IcsDocument changed bytes it did not edit");
    for (const auto& item : doc.items()) {
        fuzz::expect(item.begin <= item.end && item.end < doc.lineCount(), "item range outside the document");
        (void)doc.value(item, "UID");
        (void)doc.children(item, "VALARM");
    }

    std::string error;
    auto record = parseItem(text, error);
    if (!record) {
        fuzz::expect(!error.empty(), "a refused file without a reason");
        return 0;
    }
    if (record->type != store::EntityType::Event) {
        return 0; // reminders have no span to expand
    }
    // As the store's query does: the series' span, its overrides' spans, its occurrences.
    auto local = ZoneResolver::local();
    double start = 0, end = 0;
    spanOf(record->master, *local, start, end);
    for (const auto& c : record->overrides) {
        if (c.start) {
            double overrideStart = 0, overrideEnd = 0;
            spanOf(c, *local, overrideStart, overrideEnd);
            (void)c.recurrenceId->instant(*local);
        }
    }
    if (!std::isfinite(start)) {
        return 0;
    }
    std::vector<Occurrence> out;
    // The store's limits, a tenth of the steps: a hostile rule costs what it costs there, ten times less often.
    ExpansionLimits limits;
    limits.maxSteps /= 10;
    expandSeries(*record, 0, *local, start - 86400.0 * 400, start + 86400.0 * 800, out, limits);
    for (const auto& o : out) {
        fuzz::expect(o.start <= o.end, "an occurrence that ends before it starts");
    }
    return 0;
}
