#pragma once

#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/TableView.h"

namespace ui {

// A screen that is one table: the table is its view, and the controller is the
// table's data source and delegate (override the callbacks you need).
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    // Loads the view when needed.
    std::shared_ptr<TableView> tableView();
    TableViewStyle tableViewStyle() const { return m_style; }
    // Deselects the selected row when the screen appears again (default true).
    bool clearsSelectionOnViewWillAppear() const { return m_clearsSelection; }
    void setClearsSelectionOnViewWillAppear(bool on) { m_clearsSelection = on; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    // Keeps the first row clear of a navigation bar the table runs under.
    void viewDidLayoutSubviews() override;

    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 0; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override { return nullptr; }

private:
    TableViewStyle m_style;
    std::weak_ptr<TableView> m_table;
    bool m_clearsSelection = true;
};

} // namespace ui
