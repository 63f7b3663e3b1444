#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayRows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The Today widget as text alone: the date line and one line per event of
// today, the same lines the widget in a window gives, with no drawing code.
// Follows the same changes as the widget: the store, the calendar choice and
// the shared settings.
class TodayText : public widgethost::WidgetTextProviding, public std::enable_shared_from_this<TodayText> {
public:
    static std::shared_ptr<TodayText> create();
    ~TodayText() override;

    void update() override;
    std::vector<std::string> lines() const override;
    void setChangeHandler(std::function<void()> handler) override { m_changed = std::move(handler); }
    void close() override;
    std::vector<std::string> dayLines(int days, const std::string& search) override;
    std::vector<widgethost::WidgetTextEvent> events() const override;
    widgethost::WidgetTextSummary summary() const override;

private:
    TodayText();
    void observe();
    void reload();

    foundation::Date m_lastToday;
    std::string m_dateLine;
    std::optional<std::vector<TodayRows::EventPtr>> m_events;
    std::function<void()> m_changed;
    std::vector<foundation::ObserverToken> m_observers;
};
