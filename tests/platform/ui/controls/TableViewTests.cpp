/*
 * Checks how a table places, measures, reuses and selects its rows. A test sets the answers of the
 * data source, calls reloadData where they changed after the table was set up, and runs a layout
 * pass before it looks at cells or taps them. Tap positions are worked out from the 28-point
 * section title and 44-point rows unless a test sets other heights. The last test uses a
 * controller that answers for its own table instead.
 */
#include "ControlsTestSupport.h"

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/TableView.h"
#include "platform/ui/controls/TableViewController.h"

#include <functional>
#include <map>

using namespace ui;

namespace {

// A data source and delegate whose answers the test sets.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    // One entry per section, so its length is also the number of sections.
    std::vector<int64_t> rowsPerSection{100};
    std::function<double(IndexPath)> height; // unset: no answer
    // Logs of delegate calls, not the current selection: entries stay after a row is deselected.
    std::vector<IndexPath> selected, deselected;
    int cellRequests = 0;
    // Tests set this to a name that was not registered to make the data source answer with no
    // cell.
    std::string identifier = "Row";

    int64_t numberOfSectionsInTableView(TableView&) override { return int64_t(rowsPerSection.size()); }
    int64_t numberOfRowsInSection(TableView&, int64_t s) override { return rowsPerSection[size_t(s)]; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        ++cellRequests;
        auto cell = t.dequeueReusableCellWithIdentifier(identifier, ip);
        // Dequeuing gives null for an unknown identifier, and that null is handed on to the table
        // on purpose.
        if (cell)
            cell->textLabel()->setText("Row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int64_t s) override { return "Section " + std::to_string(s); }
    double heightForRowAtIndexPath(TableView&, IndexPath ip) override {
        // The automatic value hands the decision on to the table's own row height or, if that is
        // automatic too, to the cell's constraints.
        return height ? height(ip) : TableViewAutomaticDimension;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { selected.push_back(ip); }
    void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override { deselected.push_back(ip); }
};

class TableViewTest : public qmtest::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        table = std::make_shared<TableView>(Rect{0, 0, 400, 440}, TableViewStyle::Plain);
        made = std::make_shared<int>(0);
        // The factory keeps its own share of the counter, so it does not depend on the fixture. It
        // runs only when a cell is created, so the counter tells new cells from reused ones.
        auto counter = made;
        table->registerPrototype("Row", [counter](const std::string& id) {
            ++*counter;
            return std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        });
        rows = std::make_shared<Rows>();
        table->setDataSource(rows);
        table->setDelegate(rows);
        root->addSubview(table);
    }
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows;
    std::shared_ptr<int> made;
};

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndScrolledOutCellsAreReused) {
    layout();
    // 440 points of 44-point rows, no header in a plain table without... the header takes 28.
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), (IndexPath{0, 0}));
    // The title leaves 412 of the 440 points, which is 9 full rows and part of a tenth.
    EXPECT_EQ(visible.size(), 10u);
    int madeAtStart = *made;

    // Together the drags ask for 6000 points, more than the 28 + 4400 - 440 = 3988 available, so
    // the table ends up far from the first rows.
    for (int i = 0; i < 20; ++i) {
        host->drag({200, 400}, {200, 100});
        layout();
    }
    EXPECT_GT(table->contentOffset().y, 3000);
    // With the top row cut off, 11 rows can show at once instead of 10, so a small surplus is
    // allowed.
    EXPECT_LE(*made, madeAtStart + 2) << "scrolling reuses cells instead of making new ones";
    for (auto& cell : table->visibleCells()) {
        auto ip = table->indexPathForCell(*cell);
        ASSERT_TRUE(ip);
        EXPECT_EQ(cell->textLabel()->text(), "Row 0." + std::to_string(ip->row)) << "a reused cell shows its new row";
        // The cell's frame and the computed row position must agree, or taps and drawing would
        // drift apart.
        EXPECT_EQ(cell->frame().y(), table->rectForRowAtIndexPath(*ip).y());
    }

    // A narrower table lays its rows out again at the new width.
    table->setFrame({0, 0, 300, 440});
    layout();
    for (auto& cell : table->visibleCells())
        EXPECT_EQ(cell->frame().width(), 300);
}

TEST_F(TableViewTest, RowHeightsComeFromTheDelegateTheTableOrTheCellsConstraints) {
    rows->rowsPerSection = {3, 2};
    // Section 1 gets explicit heights of 10 and 11, while section 0 gives no answer and falls back
    // to the 50 set on the table.
    rows->height = [](IndexPath ip) { return ip.section == 1 ? 10.0 + ip.row : TableViewAutomaticDimension; };
    table->setRowHeight(50);
    table->reloadData();
    struct Case {
        IndexPath ip;
        double y, height;
    } cases[] = {
        {{0, 0}, 28, 50},   // below the 28-point section title
        {{0, 2}, 128, 50},
        {{1, 0}, 206, 10},  // 28 + 150 + the second title
        {{1, 1}, 216, 11},
    };
    for (auto& c : cases) {
        Rect r = table->rectForRowAtIndexPath(c.ip);
        EXPECT_EQ(r.y(), c.y) << c.ip.section << "." << c.ip.row;
        EXPECT_EQ(r.height(), c.height) << c.ip.section << "." << c.ip.row;
    }
    // 28 + 3 * 50 for the first section and 28 + 10 + 11 for the second.
    EXPECT_EQ(table->contentSize().height, 227);
}

TEST_F(TableViewTest, AutomaticHeightsMeasureConstrainedCellsOnlyWhenTheyComeIntoView) {
    // Each cell holds a bar pinned 8 points from top and bottom, as tall as 20 + row % 3 * 10.
    table->registerPrototype("Sized", [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
        auto bar = std::make_shared<View>();
        // The tag lets the data source find the bar again in a cell it did not build.
        bar->setTag(7);
        // Without this the bar's empty frame would be turned into constraints as well and compete
        // with the ones below.
        bar->setTranslatesAutoresizingMaskIntoConstraints(false);
        cell->contentView()->addSubview(bar);
        ViewsDictionary views{{"bar", bar}};
        // The chain from top to bottom makes the cell's height follow from the bar: its height
        // plus 8 points on each side.
        cell->contentView()->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|-8-[bar]-8-|", 0, {}, views));
        cell->contentView()->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|-[bar]-|", 0, {}, views));
        return cell;
    });
    struct SizedRows : Rows {
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
            ++cellRequests;
            auto cell = t.dequeueReusableCellWithIdentifier("Sized");
            auto bar = cell->contentView()->viewWithTag(7);
            // A reused cell still carries the height constraint of its former row, and two
            // different heights on one bar could not both hold.
            for (auto& c : bar->constraints())
                bar->removeConstraint(c);
            bar->addConstraint(LayoutConstraint::constraintWithItem(bar, Attribute::Height, Relation::Equal, nullptr,
                                                                    Attribute::NotAnAttribute, 1, 20 + ip.row % 3 * 10));
            return cell;
        }
        // Without a title there is no header, so row positions are plain sums of the row heights.
        std::string titleForHeaderInSection(TableView&, int64_t) override { return {}; }
    };
    auto sized = std::make_shared<SizedRows>();
    sized->rowsPerSection = {1000};
    table->setRowHeight(TableViewAutomaticDimension);
    // Stands in for rows that have not been measured: 440 / 40 gives about 11 rows in view, so
    // only a few of the 1000 need a real height.
    table->setEstimatedRowHeight(40);
    table->setDataSource(sized);
    table->setDelegate(sized);
    layout();

    EXPECT_LT(table->measuredRowCount(), 20u) << "rows out of view keep the estimate";
    // Bar heights of 20, 30 and 40 plus 16 points of margin; row 3 starts the cycle again because
    // 3 % 3 is 0.
    double expected[] = {36, 46, 56, 36};
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(table->rectForRowAtIndexPath({0, r}).height(), expected[r]) << "row " << r;
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}).y(), 36 + 46 + 56);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->frame().height(), 46);
}

TEST_F(TableViewTest, TappingRowsSelectsThemAndTellsTheDelegate) {
    rows->rowsPerSection = {5};
    table->reloadData();
    layout();
    // The sum skips the title and row 0 and lands 20 points into row 1.
    host->tap({200, 28 + 44 + 20}); // row 1
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], (IndexPath{0, 1}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    host->tap({200, 28 + 3 * 44 + 20}); // row 3 replaces it
    EXPECT_EQ(rows->deselected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    // The five rows end at 28 + 5 * 44 = 248, so this point is inside the table but on no row.
    host->tap({200, 400}); // below the last row
    EXPECT_EQ(rows->selected.size(), 2u);

    // The drag starts on row 1, at y 72 to 116, so only its movement keeps it from selecting.
    host->drag({200, 100}, {200, 300}); // a drag is not a tap
    EXPECT_EQ(rows->selected.size(), 2u);

    table->setAllowsSelection(false);
    host->tap({200, 28 + 20});
    EXPECT_EQ(rows->selected.size(), 2u);
}

TEST_F(TableViewTest, MultipleSelectionTogglesAndReloadAsksAgain) {
    rows->rowsPerSection = {4};
    table->setAllowsMultipleSelection(true);
    table->reloadData();
    layout();
    // Rows 0 and 1 are selected side by side, then the second tap on row 0 takes it out again and
    // reports it as deselected.
    host->tap({200, 28 + 20});
    host->tap({200, 28 + 44 + 20});
    host->tap({200, 28 + 20});
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(rows->deselected, (std::vector<IndexPath>{{0, 0}}));

    rows->rowsPerSection = {2, 1};
    table->reloadData();
    layout();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    // Both sections need 28 + 88 + 28 + 44 = 188 points, so all three rows fit in view.
    EXPECT_EQ(table->visibleCells().size(), 3u);
    // Reloading drops the selection, although row 1 of section 0 still exists.
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
}

TEST_F(TableViewTest, SeparatorsFollowTheStyleAndUnknownIdentifiersGiveNoCell) {
    rows->rowsPerSection = {3};
    table->reloadData();
    layout();
    for (auto& cell : table->visibleCells())
        EXPECT_TRUE(cell->separatorVisible());
    // Reaches the cells already on screen, with no reload or layout in between.
    table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    for (auto& cell : table->visibleCells())
        EXPECT_FALSE(cell->separatorVisible());
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nope"), nullptr);

    // A data source that answers with no cell still gets a row, never a crash.
    rows->identifier = "Nope";
    table->reloadData();
    layout();
    // The data source returned null for all three rows, so these cells are supplied by the table
    // itself.
    EXPECT_EQ(table->visibleCells().size(), 3u);
}

// A table screen listing three fruits.
class Fruits : public TableViewController {
public:
    Fruits() : TableViewController(TableViewStyle::Grouped) {}
    std::vector<std::string> picked;
    // Registers the style before rows are asked for; the cell method below uses the dequeued cell
    // without a null check.
    void viewDidLoad() override { tableView()->registerCellStyle("Fruit", TableViewCellStyle::Value1); }
    int64_t numberOfRowsInSection(TableView&, int64_t) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Fruit");
        cell->textLabel()->setText(names[ip.row]);
        cell->detailTextLabel()->setText(std::to_string(ip.row + 1));
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { picked.push_back(names[ip.row]); }
    // Indexed directly by row, so its length must match the row count returned above.
    const char* names[3] = {"Apple", "Pear", "Plum"};
};

TEST_F(TableViewTest, TableViewControllerServesItsOwnTable) {
    auto fruits = std::make_shared<Fruits>();
    // The view is obtained first, so the table is set up before it is sized and laid out.
    auto view = fruits->view();
    view->setFrame({0, 0, 400, 600});
    root->addSubview(view);
    layout();
    ASSERT_EQ(fruits->tableView()->visibleCells().size(), 3u);
    EXPECT_EQ(fruits->tableView()->cellForRowAtIndexPath({0, 2})->textLabel()->text(), "Plum");
    // Asking for the row's position avoids assuming header heights of the grouped style. It serves
    // as a window position because the view starts at the origin and has not scrolled.
    Rect plum = fruits->tableView()->rectForRowAtIndexPath({0, 2});
    host->tap({200, plum.midY()});
    EXPECT_EQ(fruits->picked, (std::vector<std::string>{"Plum"}));
    screenshot("table_grouped");
}

} // namespace
