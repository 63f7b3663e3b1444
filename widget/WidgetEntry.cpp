// The plug-in's entry points, looked up by name by the widget host. This part
// carries no drawing code: a text host loads it alone, and the widget's
// interface (quillmark-widget-ui.so, beside it) is loaded only when a host
// asks for the widget's controller.

#include "core/EventStoreSingleton.h"
#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayText.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#define QM_WIDGET_EXPORT extern "C" __attribute__((visibility("default"), used))

namespace {

constexpr const char* InterfaceFile = "quillmark-widget-ui.so";
constexpr const char* InterfaceCreateSymbol = "qm_widget_ui_create";

// The interface module's path: this plug-in's own folder.
std::string interfacePath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&interfacePath), &info) || !info.dli_fname)
        return InterfaceFile;
    std::string self = info.dli_fname;
    auto slash = self.rfind('/');
    return slash == std::string::npos ? std::string(InterfaceFile) : self.substr(0, slash + 1) + InterfaceFile;
}

} // namespace

QM_WIDGET_EXPORT int qm_widget_interface_version() {
    return widgethost::WidgetInterfaceVersion;
}

QM_WIDGET_EXPORT bool qm_widget_create(int hostInterfaceVersion, widgethost::WidgetInstance* out) {
    if (!out || hostInterfaceVersion != widgethost::WidgetInterfaceVersion)
        return false;
    const std::string path = interfacePath();
    dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "quillmark-widget: %s\n", why ? why : path.c_str());
        return false;
    }
    auto create = reinterpret_cast<widgethost::WidgetCreateFunction>(::dlsym(handle, InterfaceCreateSymbol));
    return create && create(hostInterfaceVersion, out);
}

QM_WIDGET_EXPORT bool qm_widget_text_create(int hostInterfaceVersion,
                                            std::shared_ptr<widgethost::WidgetTextProviding>* out) {
    if (!out || hostInterfaceVersion != widgethost::WidgetInterfaceVersion)
        return false;
    *out = TodayText::create();
    return true;
}

// The shared core's constants are part of the plug-in's interface: using their
// addresses here makes them symbols of the plug-in under their own names.
QM_WIDGET_EXPORT const void* const qm_widget_constants[] = {&CALENDAR_CHANGE_EVENT, &ENTITY_TYPE_QMK};
