/*
 * Shows sections of rows while keeping cells only for the rows in view. The data source is read
 * lazily into per-section heights, from which recomputeOffsets derives row positions and the
 * content size. Each layout compares the visible range with the cells on screen, returns those
 * that left to a reuse pool and asks the data source for new ones. Heights may start as estimates
 * and be replaced as rows appear. Taps come from the scroll view's hooks and end in userSelect,
 * which reports to the delegate, while selection from code does not.
 */
#include "platform/ui/controls/TableView.h"

#include "platform/ui/Label.h"

#include <algorithm>

namespace ui {

namespace {
constexpr double PlainHeaderHeight = 28;
constexpr double GroupedHeaderWithTitle = 48;
constexpr double GroupedHeaderPlain = 24;
constexpr double FooterWithTitle = 36;
constexpr double GroupedFooterPlain = 8;
} // namespace

TableView::TableView(TableViewStyle style) : TableView(Rect{0, 0, 320, 480}, style) {}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style) {
    setBackgroundColor(style == TableViewStyle::Grouped ? foundation::Color::secondarySystemBackground()
                                                        : foundation::Color::systemBackground());
    setAlwaysBounceVertical(true);
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    // Nothing is read from the data source here; the next layout or query does that, so several
    // setters in a row cost one load.
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    m_delegate = std::move(delegate);
    // The delegate can supply row heights, so measured ones are no longer valid.
    reloadData();
}

void TableView::registerPrototype(const std::string& reuseIdentifier, CellFactory factory) {
    m_prototypes[reuseIdentifier] = std::move(factory);
}

void TableView::registerCellStyle(const std::string& reuseIdentifier, TableViewCellStyle style) {
    registerPrototype(reuseIdentifier,
                      [style](const std::string& id) { return std::make_shared<TableViewCell>(style, id); });
}

// Takes a pooled cell first and calls prepareForReuse only on that, not on a newly built one.
// Returns null when the pool is empty and no factory is registered for the identifier.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
    auto& pool = m_reusePool[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = m_prototypes.find(reuseIdentifier);
    if (it == m_prototypes.end() || !it->second)
        return nullptr;
    return it->second(reuseIdentifier);
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // A cell without an identifier could not be found again, so it is let go instead of pooled.
    if (!cell->reuseIdentifier().empty())
        m_reusePool[cell->reuseIdentifier()].push_back(cell);
}

// Null for a row that is out of view, even if the row exists; callers use this to update only what
// is on screen.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath indexPath) const {
    auto it = m_visible.find(indexPath);
    return it == m_visible.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (auto& [ip, c] : m_visible)
        if (c.get() == &cell)
            return ip;
    return std::nullopt;
}

// ------------------------------------------------------------------ data and heights

void TableView::reloadData() {
    for (auto& [ip, cell] : m_visible)
        enqueue(cell);
    m_visible.clear();
    m_loaded = false;
    m_pressed.reset();
    // Selection does not survive a reload, as on the phone platform.
    m_selected.clear();
    setNeedsLayout();
}

int64_t TableView::numberOfRowsInSection(int64_t section) const {
    // Loading on demand changes the table, hence the const_cast in a const query. A section out of
    // range has 0 rows.
    const_cast<TableView*>(this)->loadStructureIfNeeded();
    return section >= 0 && section < int64_t(m_sections.size()) ? m_sections[size_t(section)].rows : 0;
}

void TableView::setRowHeight(double height) {
    m_rowHeight = height;
    reloadData();
}

void TableView::setEstimatedRowHeight(double height) {
    m_estimatedRowHeight = height;
    reloadData();
}

double TableView::sectionHeaderHeight() const { return m_headerHeight; }

void TableView::setSectionHeaderHeight(double height) {
    m_headerHeight = height;
    reloadData();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    m_separatorStyle = style;
    // Separators do not affect row heights, so the visible cells are adjusted without a reload.
    for (auto& [ip, cell] : m_visible)
        configureCell(*cell, ip);
}

// The first answer wins: the delegate's height, then the fixed row height, then the fitting height
// of a real cell. A negative value means no answer, while 0 from the delegate or the fixed height
// is accepted and the row gets no cell. With nothing to measure the height is 44.
double TableView::measureRow(IndexPath ip) {
    if (auto d = delegate()) {
        double h = d->heightForRowAtIndexPath(*this, ip);
        if (h >= 0)
            return h;
    }
    if (m_rowHeight >= 0)
        return m_rowHeight;
    auto ds = dataSource();
    if (!ds)
        return 44;
    auto cell = ds->cellForRowAtIndexPath(*this, ip);
    if (!cell)
        return 44;
    double h = cell->fittingHeight(frame().width());
    // The cell was fetched only for measuring; pooling it lets the next request with the same
    // identifier reuse it.
    enqueue(cell);
    return h > 0 ? h : 44;
}

// Requires a valid index path in a loaded structure. Changes only the stored height, so the caller
// must run recomputeOffsets before positions are used.
void TableView::ensureMeasured(IndexPath ip) {
    auto& s = m_sections[size_t(ip.section)];
    if (s.measured[size_t(ip.row)])
        return;
    s.heights[size_t(ip.row)] = measureRow(ip);
    s.measured[size_t(ip.row)] = true;
}

void TableView::loadStructureIfNeeded() {
    if (m_loaded)
        return;
    // Set before the data source is asked, so that a callback which queries this table does not
    // start a second load.
    m_loaded = true;
    m_sections.clear();
    auto ds = dataSource();
    if (!ds) {
        recomputeOffsets();
        return;
    }
    // Negative counts are treated as 0, here and for rows, because they are turned into vector
    // sizes.
    int64_t count = std::max<int64_t>(0, ds->numberOfSectionsInTableView(*this));
    m_sections.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        auto& s = m_sections[size_t(i)];
        s.rows = std::max<int64_t>(0, ds->numberOfRowsInSection(*this, i));
        s.header = ds->titleForHeaderInSection(*this, i);
        s.footer = ds->titleForFooterInSection(*this, i);
        bool grouped = m_style == TableViewStyle::Grouped;
        // A height set from code applies to all sections, with or without a title. Otherwise it
        // depends on style and title: a grouped section without a title still gets a 24 point gap,
        // a plain one gets 0.
        if (m_headerHeight >= 0)
            s.headerHeight = m_headerHeight;
        else
            s.headerHeight = grouped ? (s.header.empty() ? GroupedHeaderPlain : GroupedHeaderWithTitle)
                                     : (s.header.empty() ? 0 : PlainHeaderHeight);
        s.footerHeight = !s.footer.empty() ? FooterWithTitle : grouped ? GroupedFooterPlain : 0;
        // Placeholder heights, replaced row by row in ensureMeasured.
        s.heights.assign(size_t(s.rows), m_estimatedRowHeight > 0 ? m_estimatedRowHeight : 44);
        s.measured.assign(size_t(s.rows), false);
        // Without an estimate every row is measured up front.
        if (m_estimatedRowHeight <= 0)
            for (int64_t r = 0; r < s.rows; ++r)
                ensureMeasured({i, r});
    }
    recomputeOffsets();
}

// Adds up heights from the top. With 28 point headers, two 44 point rows and no footer, the first
// section starts at 0, its rows at 28 and 72, and the second section at 116.
void TableView::recomputeOffsets() {
    m_sectionTops.assign(m_sections.size(), 0);
    m_rowTops.assign(m_sections.size(), {});
    double y = 0;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        auto& s = m_sections[i];
        m_sectionTops[i] = y;
        y += s.headerHeight;
        auto& tops = m_rowTops[i];
        tops.resize(s.heights.size());
        for (size_t r = 0; r < s.heights.size(); ++r) {
            tops[r] = y;
            y += s.heights[r];
        }
        y += s.footerHeight;
    }
    // Also clamps the current offset, so a table that became shorter does not stay scrolled past
    // its end.
    setContentSize(Size{frame().width(), y});
}

double TableView::rowTop(IndexPath ip) const { return m_rowTops[size_t(ip.section)][size_t(ip.row)]; }

size_t TableView::measuredRowCount() const {
    size_t n = 0;
    for (auto& s : m_sections)
        n += size_t(std::count(s.measured.begin(), s.measured.end(), true));
    return n;
}

// Gives an empty rect for an invalid path. An unmeasured row is measured first, but rows above it
// may still hold estimates, so its top can change later.
Rect TableView::rectForRowAtIndexPath(IndexPath ip) {
    loadStructureIfNeeded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= m_sections[size_t(ip.section)].rows)
        return {};
    if (!m_sections[size_t(ip.section)].measured[size_t(ip.row)]) {
        ensureMeasured(ip);
        recomputeOffsets();
    }
    return {0, rowTop(ip), frame().width(), m_sections[size_t(ip.section)].heights[size_t(ip.row)]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    loadStructureIfNeeded();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        auto& tops = m_rowTops[i];
        // Finds the first row starting below the point; the one before it is the candidate. With
        // tops 28, 72 and 116, y = 80 finds 116 and steps back to row 1.
        auto it = std::upper_bound(tops.begin(), tops.end(), p.y);
        if (it == tops.begin())
            continue;
        size_t r = size_t(it - tops.begin()) - 1;
        // A point past the candidate's bottom lies in a footer or a later section, so the search
        // goes on. Points on headers and footers end as nullopt.
        if (p.y < tops[r] + m_sections[i].heights[r])
            return IndexPath{int64_t(i), int64_t(r)};
    }
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
    Rect r = rectForRowAtIndexPath(ip);
    // Covers invalid paths and rows of zero height.
    if (r.isEmpty())
        return;
    double h = frame().height();
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(r, animated);
        break;
    case TableViewScrollPosition::Top:
        setContentOffset({0, r.y()}, animated);
        break;
    case TableViewScrollPosition::Middle:
        // A row from 400 to 444 in a 300 high table gives 422 - 150 = 272. As in the other cases,
        // setContentOffset clamps the result.
        setContentOffset({0, r.midY() - h / 2}, animated);
        break;
    case TableViewScrollPosition::Bottom:
        setContentOffset({0, r.maxY() - h}, animated);
        break;
    }
}

// ------------------------------------------------------------------ layout

void TableView::configureCell(TableViewCell& cell, IndexPath ip) {
    auto& s = m_sections[size_t(ip.section)];
    cell.setFrame({0, rowTop(ip), frame().width(), s.heights[size_t(ip.row)]});
    bool last = ip.row == s.rows - 1;
    cell.setSeparatorVisible(m_separatorStyle == TableViewCellSeparatorStyle::SingleLine &&
                             (m_style == TableViewStyle::Plain || !last || true));
    // The last row of a grouped section gets a separator that starts at the left edge; other rows
    // start it at 16.
    cell.setSeparatorInsetLeft(last && m_style == TableViewStyle::Grouped ? 0 : 16);
    // Set on every pass because a reused cell may still carry the selection of its former row.
    cell.setSelected(m_selected.count(ip) > 0);
}

void TableView::layoutSubviews() {
    // Callbacks and subview changes below may ask for layout again; a nested run would alter
    // m_visible while it is being walked.
    if (m_inLayout)
        return;
    m_inLayout = true;
    loadStructureIfNeeded();
    auto ds = dataSource();
    const double top = contentOffset().y, bottom = top + frame().height();

    // Measure estimated rows that come into view; their real heights move the rows below.
    for (int pass = 0; pass < 3 && m_estimatedRowHeight > 0; ++pass) {
        bool changed = false;
        for (size_t i = 0; i < m_sections.size(); ++i)
            for (size_t r = 0; r < m_rowTops[i].size(); ++r) {
                double y = m_rowTops[i][r];
                // Row tops never decrease within a section, so the remaining rows are below the
                // view as well.
                if (y >= bottom)
                    break;
                if (y + m_sections[i].heights[r] > top && !m_sections[i].measured[r]) {
                    ensureMeasured({int64_t(i), int64_t(r)});
                    changed = true;
                }
            }
        if (!changed)
            break;
        recomputeOffsets();
    }

    std::set<IndexPath> wanted;
    for (size_t i = 0; i < m_sections.size(); ++i)
        for (size_t r = 0; r < m_rowTops[i].size(); ++r) {
            double y = m_rowTops[i][r];
            if (y >= bottom)
                break;
            if (y + m_sections[i].heights[r] > top && m_sections[i].heights[r] > 0)
                wanted.insert({int64_t(i), int64_t(r)});
        }
    // Cells that left the view are pooled before new ones are requested, so the same pass can
    // reuse them.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!wanted.count(it->first)) {
            enqueue(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& ip : wanted) {
        auto it = m_visible.find(ip);
        if (it != m_visible.end()) {
            // A row that stays keeps its cell, but its frame may have moved when rows above were
            // measured.
            configureCell(*it->second, ip);
            continue;
        }
        std::shared_ptr<TableViewCell> cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
        if (!cell)
            cell = std::make_shared<TableViewCell>(); // a data source that gives nothing gets an empty row
        configureCell(*cell, ip);
        insertSubview(cell, 0);
        m_visible[ip] = cell;
        // Called last, when the cell has its frame and cellForRowAtIndexPath can already find it.
        // Rows that merely stay in view do not trigger it again.
        if (auto d = delegate())
            d->willDisplayCell(*this, *cell, ip);
    }

    // Section titles.
    for (auto& v : m_headerViews)
        v->removeFromSuperview();
    m_headerViews.clear();
    for (size_t i = 0; i < m_sections.size(); ++i) {
        auto& s = m_sections[i];
        auto addTitle = [&](const std::string& text, double y, double h, bool header) {
            if (text.empty() || y + h <= top || y >= bottom)
                return;
            auto label = std::make_shared<Label>(Rect{16, y, frame().width() - 32, h});
            label->setText(m_style == TableViewStyle::Grouped && header ? text : text);
            label->setFont(Font::systemFontOfSize(header ? 13 : 12));
            label->setTextColor(foundation::Color::secondaryLabel());
            label->setNumberOfLines(2);
            if (m_style == TableViewStyle::Plain && header)
                label->setBackgroundColor(foundation::Color::secondarySystemBackground());
            addSubview(label);
            m_headerViews.push_back(label);
        };
        double headerTop = m_sectionTops[i];
        if (m_style == TableViewStyle::Grouped)
            addTitle(s.header, headerTop + s.headerHeight - 30, 26, true);
        else
            addTitle(s.header, headerTop, s.headerHeight, true);
        // An empty section has no last row to measure from, so its footer follows the header
        // directly.
        double footerTop = s.rows > 0 ? m_rowTops[i].back() + s.heights.back() : headerTop + s.headerHeight;
        addTitle(s.footer, footerTop + 4, s.footerHeight - 4, false);
    }
    m_inLayout = false;
}

void TableView::drawRect(GraphicsContext&, const Rect&) {}

void TableView::boundsSizeDidChange(Size oldSize) {
    ScrollView::boundsSizeDidChange(oldSize);
    // Measured heights depend on the width (wrapped text): measure again, keeping
    // the cells and the selection.
    if (oldSize.width != frame().width() && m_loaded) {
        m_loaded = false;
        setNeedsLayout();
    }
}

// ------------------------------------------------------------------ selection

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (m_selected.empty())
        return std::nullopt;
    return *m_selected.begin();
}

// Selects without telling the delegate. An invalid path is ignored and leaves the selection as it
// was. A row out of view is only recorded, and configureCell marks its cell when it appears.
void TableView::selectRowAtIndexPath(IndexPath ip, bool animated, TableViewScrollPosition position) {
    loadStructureIfNeeded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= m_sections[size_t(ip.section)].rows)
        return;
    if (!m_allowsMultiple) {
        for (auto& old : m_selected)
            if (auto c = cellForRowAtIndexPath(old))
                c->setSelected(false);
        m_selected.clear();
    }
    m_selected.insert(ip);
    if (auto c = cellForRowAtIndexPath(ip))
        c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
    m_selected.erase(ip);
    if (auto c = cellForRowAtIndexPath(ip))
        c->setSelected(false, animated);
}

void TableView::tapBegan(Point p) {
    m_pressed.reset();
    if (!m_allowsSelection)
        return;
    auto ip = indexPathForRowAtPoint(p);
    if (!ip)
        return;
    // Refusing the highlight also prevents selection, because tapEnded acts only on a recorded
    // press.
    if (auto d = delegate(); d && !d->shouldHighlightRowAtIndexPath(*this, *ip))
        return;
    m_pressed = ip;
    if (auto c = cellForRowAtIndexPath(*ip))
        c->setHighlighted(true);
}

void TableView::tapCancelled() {
    if (m_pressed)
        if (auto c = cellForRowAtIndexPath(*m_pressed))
            c->setHighlighted(false);
    // With the press cleared, a repeated call does nothing.
    m_pressed.reset();
}

void TableView::tapEnded(Point p) {
    // Copied first, because tapCancelled clears the member.
    auto pressed = m_pressed;
    tapCancelled();
    // The finger must lift on the row where it went down.
    if (!pressed || indexPathForRowAtPoint(p) != pressed)
        return;
    userSelect(*pressed);
}

void TableView::userSelect(IndexPath ip) {
    // Keeps the table alive until the end, even if a delegate callback releases the last other
    // reference.
    auto keep = shared_from_this();
    auto d = delegate();
    // With multiple selection a tap toggles: a selected row is deselected and nothing else
    // changes.
    if (m_allowsMultiple && m_selected.count(ip)) {
        deselectRowAtIndexPath(ip, false);
        if (d)
            d->didDeselectRowAtIndexPath(*this, ip);
        return;
    }
    // Collected before selectRowAtIndexPath empties the set. With row 2 selected and row 5 tapped,
    // the delegate hears that 2 was deselected and then that 5 was selected, both after the state
    // has changed. Tapping the selected row again reports only the selection.
    std::vector<IndexPath> dropped;
    if (!m_allowsMultiple)
        for (auto& old : m_selected)
            if (old != ip)
                dropped.push_back(old);
    selectRowAtIndexPath(ip, false, TableViewScrollPosition::None);
    if (d) {
        for (auto& old : dropped)
            d->didDeselectRowAtIndexPath(*this, old);
        d->didSelectRowAtIndexPath(*this, ip);
    }
}

} // namespace ui
