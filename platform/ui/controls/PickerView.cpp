/*
 * Shows one column of rows as a wheel and lets a drag or a tap choose one. m_selected is the
 * settled row, while m_position is the fractional row at the middle, which a drag moves freely.
 * Touches, selectRow and rows chosen from code all finish in settle, which brings the two back
 * together, and only touches make it tell the delegate.
 */
#include "platform/ui/controls/PickerView.h"

#include "platform/ui/Touch.h"
#include "platform/ui/controls/TextDrawing.h"

#include <algorithm>
#include <cmath>

namespace ui {

PickerView::PickerView() : PickerView(Rect{0, 0, 320, DefaultHeight}) {}
// Drawing runs a row past each edge, so the overhang has to be cut off.
PickerView::PickerView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource) {
    m_dataSource = std::move(dataSource);
    reloadAllComponents();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
    m_delegate = std::move(delegate);
    setNeedsDisplay();
}

int64_t PickerView::numberOfRowsInComponent(int64_t component) const {
    auto ds = m_dataSource.lock();
    if (!ds || component != 0)
        return 0;
    // The data source takes a non-const picker, though this query changes nothing here.
    auto& self = const_cast<PickerView&>(*this);
    if (ds->numberOfComponentsInPickerView(self) < 1)
        return 0;
    return std::max<int64_t>(0, ds->numberOfRowsInComponent(self, 0));
}

int64_t PickerView::clampRow(int64_t row) const {
    int64_t n = numberOfRowsInComponent(0);
    // -1 means there are no rows; callers must test for it before using it as an index.
    return n == 0 ? -1 : std::clamp<int64_t>(row, 0, n - 1);
}

int64_t PickerView::selectedRowInComponent(int64_t component) const {
    if (component != 0 || numberOfRowsInComponent(0) == 0)
        return -1;
    return m_selected;
}

void PickerView::selectRow(int64_t row, int64_t inComponent, bool) {
    if (inComponent != 0)
        return;
    settle(row, false);
}

void PickerView::reloadAllComponents() {
    int64_t r = clampRow(m_selected);
    // With no rows this stores 0, so m_selected is never negative. The delegate is not told, even
    // if the row moved.
    m_selected = std::max<int64_t>(0, r);
    m_position = double(m_selected);
    setNeedsDisplay();
}

void PickerView::setRowHeight(double height) {
    // Row height is a divisor in the touch and drawing code, so it must stay above zero.
    m_rowHeight = std::max(8.0, height);
    setNeedsDisplay();
}

void PickerView::setFont(const Font& font) {
    m_font = font;
    setNeedsDisplay();
}

void PickerView::settle(int64_t row, bool notify) {
    int64_t r = clampRow(row);
    if (r < 0)
        return;
    bool changed = r != m_selected;
    // Both fields are set before the delegate is called, because it may read the selected row or
    // select another one from inside the call.
    m_selected = r;
    m_position = double(r);
    setNeedsDisplay();
    if (notify && changed)
        if (auto d = m_delegate.lock())
            d->didSelectRow(*this, r, 0);
}

int64_t PickerView::rowAtPoint(Point p) const {
    double mid = frame().height() / 2;
    // With a height of 150, rows of 30 and position 5, a touch at y = 110 gives 5 + 35 / 30 =
    // 6.17, so row 6.
    return clampRow(int64_t(std::lround(m_position + (p.y - mid) / m_rowHeight)));
}

void PickerView::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.empty())
        return;
    m_tracking = true;
    m_dragging = false;
    m_startY = touches.front()->windowLocation().y;
    m_startPosition = m_position;
}

void PickerView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!m_tracking || touches.empty())
        return;
    double dy = touches.front()->windowLocation().y - m_startY;
    // Less than 4 points of movement is still a tap. Once a drag has begun it stays one, even if
    // the finger returns to its start.
    if (!m_dragging && std::abs(dy) < 4)
        return;
    m_dragging = true;
    double n = double(numberOfRowsInComponent(0));
    // Moving up raises the row: from 5, 60 points up with rows of 30 gives 7. The inner max keeps
    // the range valid when there are no rows.
    m_position = std::clamp(m_startPosition - dy / m_rowHeight, 0.0, std::max(0.0, n - 1));
    setNeedsDisplay();
}

void PickerView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!m_tracking)
        return;
    m_tracking = false;
    // A drag snaps to the nearest row; a tap takes the row under the finger.
    if (m_dragging)
        settle(int64_t(std::lround(m_position)), true);
    else if (!touches.empty())
        settle(rowAtPoint(touches.front()->locationInView(this)), true);
}

void PickerView::touchesCancelled(const TouchSet&, const Event&) {
    m_tracking = false;
    // A cancelled drag keeps the row it reached and reports it if it is new.
    settle(int64_t(std::lround(m_position)), true);
}

void PickerView::drawRect(GraphicsContext& ctx, const Rect&) {
    const double w = frame().width(), h = frame().height(), mid = h / 2;
    Rect band{8, mid - m_rowHeight / 2, w - 16, m_rowHeight};
    ctx.setFillColor(foundation::Color(0.46, 0.46, 0.5, 0.12));
    ctx.fillPath(BezierPath::bezierPathWithRoundedRect(band, 8));
    int64_t n = numberOfRowsInComponent(0);
    auto d = m_delegate.lock();
    if (n == 0)
        return;
    // One spare row at each end covers partly visible ones: height 150, rows of 30 and position 5
    // give rows 1 to 9.
    int64_t first = std::max<int64_t>(0, int64_t(std::floor(m_position - mid / m_rowHeight)) - 1);
    int64_t last = std::min<int64_t>(n - 1, int64_t(std::ceil(m_position + mid / m_rowHeight)) + 1);
    for (int64_t r = first; r <= last; ++r) {
        double centre = mid + (double(r) - m_position) * m_rowHeight;
        // 0 at the middle and 1 at the edge, where the fade below stops at an opacity of 0.2.
        double distance = std::abs(centre - mid) / std::max(1.0, mid);
        std::string title = d ? d->titleForRow(*this, r, 0) : std::to_string(r);
        // At exactly half way between two rows neither is highlighted.
        bool chosen = std::abs(double(r) - m_position) < 0.5;
        foundation::Color c = chosen ? foundation::Color::label() : foundation::Color(0.55, 0.55, 0.58, std::max(0.2, 1 - distance));
        textdrawing::drawLine(ctx, title, m_font.fontWithSize(m_font.pointSize() * (chosen ? 1.0 : 0.9)), c,
                              {16, centre - m_rowHeight / 2, w - 32, m_rowHeight}, TextAlignment::Center);
    }
}

} // namespace ui
