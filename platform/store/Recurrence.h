#pragma once

// Private to the store: where the occurrences of an item fall.

#include "platform/store/ItemRecord.h"

#include <cstdint>
#include <vector>

namespace store::detail {

struct Occurrence {
    double start = 0;
    double end = 0;
    uint32_t item = 0;
    int32_t overrideIndex = -1; // -1: the master's own occurrence
    double originalStart = 0;   // which occurrence of the series this is
    bool recurring = false;
};

// Limits that keep a hostile rule (FREQ=SECONDLY, a huge COUNT from 1900)
// cheap: a cap on iterator steps and on occurrences per call. They count
// work, never time, so that what shows does not depend on the machine's load.
struct ExpansionLimits {
    int64_t maxSteps = 200000;
    size_t maxOccurrences = 2000;
    // Plain rules (daily and weekly ones, and any without BY parts) are computed without libical's iterator.
    bool plainRulesDirectly = true;
    // Finer-than-daily rules with day parts (BYDAY, BYMONTH, BYMONTHDAY) have their days judged here, and
    // libical steps only through the days they let through.
    bool finerRulesByDays = true;
};

// Start and end of a component's own time span (not expanded).
void spanOf(const ComponentRecord& c, const Zone& local, double& start, double& end);

// Whether the series has a last occurrence (COUNT, UNTIL, or only RDATEs).
bool seriesIsFinite(const ComponentRecord& master);

// The occurrences of the item's series whose start lies in [from, to), with
// EXDATEs and the slots of overrides left out (overrides are placed by their
// own start, separately). Returns false when a limit cut the expansion short.
// `reached`, when given and a limit stopped a rule that had to be followed
// from its first occurrence (it could not jump ahead), receives how far it got
// (an instant); it is left alone otherwise. Such a rule that stopped before
// `from` will stop before any later window too.
bool expandSeries(const ItemRecord& item, uint32_t itemIndex, const Zone& local, double from, double to,
                  std::vector<Occurrence>& out, const ExpansionLimits& limits = {}, double* reached = nullptr);

// The wall time of the series occurrence with the given instant (for RECURRENCE-ID and EXDATE values).
TimeValue occurrenceValue(const ComponentRecord& master, const Zone& local, double originalStart);

} // namespace store::detail
