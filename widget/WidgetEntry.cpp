// The plug-in's entry points, looked up by name by the widget host.

#include "core/EventStoreSingleton.h"
#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayViewController.h"

#define QM_WIDGET_EXPORT extern "C" __attribute__((visibility("default"), used))

QM_WIDGET_EXPORT int qm_widget_interface_version() {
    return widgethost::WidgetInterfaceVersion;
}

QM_WIDGET_EXPORT bool qm_widget_create(int hostInterfaceVersion, widgethost::WidgetInstance* out) {
    if (!out || hostInterfaceVersion != widgethost::WidgetInterfaceVersion)
        return false;
    auto controller = std::make_shared<TodayViewController>();
    out->controller = controller;
    out->provider = controller;
    return true;
}

// The shared core's constants are part of the plug-in's interface: using their
// addresses here makes them symbols of the plug-in under their own names.
QM_WIDGET_EXPORT const void* const qm_widget_constants[] = {&CALENDAR_CHANGE_EVENT, &ENTITY_TYPE_QMK};
