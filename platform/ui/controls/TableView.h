#pragma once

#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TableViewCell.h"
#include "platform/ui/controls/TableViewProtocols.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ui {

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// A vertical list of rows in sections. Cells come from the data source, which
// dequeues them by reuse identifier: registered prototypes make new ones, cells
// that scrolled out are handed out again. Only rows in view have cells.
//
// Row heights: the delegate's answer when it gives one, else `rowHeight`; with
// `rowHeight` automatic the cell is measured (its content view's constraints).
// With an estimated row height, rows are measured only once they come into
// view and the estimate stands in for the others.
class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;

    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const Rect& frame, TableViewStyle style);

    TableViewStyle style() const { return m_style; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // --- Cells ---
    // A prototype: how to make a cell for a reuse identifier.
    void registerPrototype(const std::string& reuseIdentifier, CellFactory factory);
    void registerCellStyle(const std::string& reuseIdentifier, TableViewCellStyle style);
    // A reused cell or a new one from the prototype; null for an unknown identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, IndexPath) {
        return dequeueReusableCellWithIdentifier(reuseIdentifier);
    }
    // The cell shown for a row, or null when the row is out of view.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;

    // --- Data ---
    // Forgets cells and heights and asks the data source again.
    void reloadData();
    int64_t numberOfSections() const { return int64_t(m_sections.size()); }
    int64_t numberOfRowsInSection(int64_t section) const;

    // --- Geometry ---
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(double height);
    double sectionHeaderHeight() const;
    void setSectionHeaderHeight(double height);
    void setEstimatedSectionHeaderHeight(double height) { m_estimatedHeaderHeight = height; }
    void setEstimatedSectionFooterHeight(double height) { m_estimatedFooterHeight = height; }
    Rect rectForRowAtIndexPath(IndexPath indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(Point contentPoint);
    void scrollToRowAtIndexPath(IndexPath indexPath, TableViewScrollPosition position, bool animated);
    // Heights measured so far (rows not yet in view hold the estimate).
    size_t measuredRowCount() const;

    // --- Look ---
    TableViewCellSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);

    // --- Selection ---
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool on) { m_allowsSelection = on; }
    bool allowsMultipleSelection() const { return m_allowsMultiple; }
    void setAllowsMultipleSelection(bool on) { m_allowsMultiple = on; }
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return {m_selected.begin(), m_selected.end()}; }
    // From code: the delegate hears nothing.
    void selectRowAtIndexPath(IndexPath indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void boundsSizeDidChange(Size oldSize) override;
    void tapBegan(Point contentLocation) override;
    void tapEnded(Point contentLocation) override;
    void tapCancelled() override;

private:
    struct Section {
        int64_t rows = 0;
        std::string header, footer;
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> heights;   // per row
        std::vector<bool> measured;    // per row
    };
    void loadStructureIfNeeded();
    double measureRow(IndexPath ip);
    void ensureMeasured(IndexPath ip);
    void recomputeOffsets();
    double rowTop(IndexPath ip) const;
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void configureCell(TableViewCell& cell, IndexPath ip);
    void updateContentSize();
    void userSelect(IndexPath ip);

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    std::map<std::string, CellFactory> m_prototypes;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reusePool;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::vector<std::shared_ptr<View>> m_headerViews;
    std::vector<Section> m_sections;
    std::vector<double> m_sectionTops;
    std::vector<std::vector<double>> m_rowTops;
    bool m_loaded = false;
    double m_rowHeight = 44;
    double m_estimatedRowHeight = 0;
    double m_headerHeight = -1;
    double m_estimatedHeaderHeight = 0, m_estimatedFooterHeight = 0;
    TableViewCellSeparatorStyle m_separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    bool m_allowsSelection = true;
    bool m_allowsMultiple = false;
    std::set<IndexPath> m_selected;
    std::optional<IndexPath> m_pressed;
    bool m_inLayout = false;
};

} // namespace ui
