#pragma once

#include "platform/ui/controls/IndexPath.h"

#include <memory>
#include <string>

namespace ui {

class TableView;
class TableViewCell;

// Marks "no answer": the table uses its own row height or measures the cell.
constexpr double TableViewAutomaticDimension = -1;

// Supplies a table's rows.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int64_t numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int64_t numberOfRowsInSection(TableView& tableView, int64_t section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
    virtual std::string titleForHeaderInSection(TableView&, int64_t section) {
        (void)section;
        return {};
    }
    virtual std::string titleForFooterInSection(TableView&, int64_t section) {
        (void)section;
        return {};
    }
};

// Hears a table and shapes its rows; every callback is optional.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual double heightForRowAtIndexPath(TableView&, IndexPath) { return TableViewAutomaticDimension; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // Returning false keeps a row from being selected.
    virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
    virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
    virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
};

} // namespace ui
