// The widget's interface, loaded by the plug-in (quillmark-widget.so) when a
// host asks for the widget's controller.

#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayViewController.h"

#define QM_WIDGET_EXPORT extern "C" __attribute__((visibility("default"), used))

QM_WIDGET_EXPORT bool qm_widget_ui_create(int hostInterfaceVersion, widgethost::WidgetInstance* out) {
    if (!out || hostInterfaceVersion != widgethost::WidgetInterfaceVersion)
        return false;
    auto controller = std::make_shared<TodayViewController>();
    out->controller = controller;
    out->provider = controller;
    return true;
}
