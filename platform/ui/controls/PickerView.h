#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    // Only the first column is shown.
    virtual int64_t numberOfComponentsInPickerView(PickerView&) { return 1; }
    virtual int64_t numberOfRowsInComponent(PickerView& pickerView, int64_t component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, int64_t row, int64_t component) {
        (void)component;
        return std::to_string(row);
    }
    // After the user settles on a row (not after selectRow from code).
    virtual void didSelectRow(PickerView&, int64_t row, int64_t component) { (void)row, (void)component; }
};

// A one-column wheel of rows with the chosen row in the middle band. A drag turns
// it and it settles on the nearest row; a tap on a row turns it to that row.
class PickerView : public View {
public:
    PickerView();
    explicit PickerView(const Rect& frame);

    std::shared_ptr<PickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
    std::shared_ptr<PickerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);

    int64_t numberOfRowsInComponent(int64_t component) const;
    // -1 when the column has no rows.
    int64_t selectedRowInComponent(int64_t component) const;
    void selectRow(int64_t row, int64_t inComponent, bool animated);
    void reloadAllComponents();
    void reloadComponent(int64_t component) { (void)component, reloadAllComponents(); }

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    // The row index at a point of this view (clamped to the rows), -1 without rows.
    int64_t rowAtPoint(Point point) const;

    static constexpr double DefaultHeight = 216;
    Size intrinsicContentSize() const override { return {NoIntrinsicMetric, DefaultHeight}; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    void settle(int64_t row, bool notify);
    int64_t clampRow(int64_t row) const;

    std::weak_ptr<PickerViewDataSource> m_dataSource;
    std::weak_ptr<PickerViewDelegate> m_delegate;
    int64_t m_selected = 0;
    double m_position = 0; // the row in the middle, fractional while dragged
    double m_rowHeight = 32;
    Font m_font = Font::systemFontOfSize(20);
    bool m_tracking = false, m_dragging = false;
    double m_startY = 0, m_startPosition = 0;
};

} // namespace ui
