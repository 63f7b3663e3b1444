// The store's index cache from a damaged or hostile file, read whole and by
// parts. The input is the file without its closing check sum, which is added
// here so that the records themselves are reached; the root is the one the
// file names.

#include "FuzzSupport.h"

#include "platform/store/IndexCache.h"

#include <cstring>
#include <set>

using namespace store::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    // The root a store at that place would ask with: the string after the magic line.
    std::string root = "/";
    const size_t magic = file.find('\n');
    if (magic != std::string::npos && file.size() >= magic + 1 + 8) {
        int64_t length = 0;
        std::memcpy(&length, file.data() + magic + 1, sizeof length);
        if (length >= 0 && static_cast<uint64_t>(length) <= file.size() - magic - 1 - 8) {
            root = file.substr(magic + 1 + 8, static_cast<size_t>(length));
        }
    }
    const uint64_t sum = IndexCache::checkSumOf(file);
    file.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    std::map<std::string, CachedCalendar> out;
    if (IndexCache::parse(file, root, out)) {
        for (const auto& [id, calendar] : out) {
            for (const auto& item : calendar.items) {
                fuzz::expect(item && item->calendarId == id, "a record outside its calendar");
            }
        }
    } else {
        fuzz::expect(out.empty(), "a refused cache left records behind");
    }
    // Read by parts: only what a range touches, each part checked as it is read.
    if (auto view = IndexView::fromBytes(file, root)) {
        std::set<std::string> ids;
        for (const auto& calendar : view->calendars()) {
            ids.insert(calendar.id);
        }
        for (double from : {-1e300, 0.0, 1.7e9, 1e12}) {
            std::vector<std::shared_ptr<const ItemRecord>> items;
            if (view->eventsTouching(from, from + 86400 * 7, items)) {
                for (const auto& item : items) {
                    fuzz::expect(item && ids.count(item->calendarId) == 1, "a record outside the calendars");
                    fuzz::expect(item->type == store::EntityType::Event, "a task among the events");
                }
            }
            std::vector<std::shared_ptr<const ItemRecord>> withTasks;
            view->eventsTouching(from, from + 86400 * 7, withTasks, true);
        }
        // A changed folder's records, as the alarms read them.
        for (const auto& id : ids) {
            std::vector<std::shared_ptr<const ItemRecord>> records;
            if (view->recordsOfCalendar(id, records)) {
                for (const auto& item : records) {
                    fuzz::expect(item && item->calendarId == id, "a record outside its calendar");
                }
            }
        }
    }
    return 0;
}
