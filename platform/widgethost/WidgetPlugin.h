#pragma once

#include "platform/widgethost/WidgetProviding.h"

#include <memory>
#include <string>
#include <vector>

namespace widgethost {

// A widget plug-in loaded with dlopen. It stays loaded for the rest of the
// process: objects it made may outlive this handle.
class WidgetPlugin {
public:
    // The places a plug-in named `fileName` is looked for, in order: `explicitPath`
    // when given, $QM_WIDGET_PLUGIN, the installed tree beside the program
    // (<bin>/../lib/quillmark/), the program's own folder, the build tree.
    static std::vector<std::string> searchPaths(const std::string& explicitPath,
                                                const std::string& fileName = "quillmark-widget.so");
    // The first of `paths` that exists and loads; null with `error` saying why
    // (nothing found, or what the loader said about each candidate).
    static std::unique_ptr<WidgetPlugin> loadFirst(const std::vector<std::string>& paths, std::string& error);
    static std::unique_ptr<WidgetPlugin> load(const std::string& path, std::string& error);

    const std::string& path() const { return m_path; }
    // The widget's root controller; empty with `error` set when the plug-in refuses.
    WidgetInstance create(std::string& error) const;
    // The widget's text side; null with `error` set when the plug-in has none or refuses.
    std::shared_ptr<WidgetTextProviding> createText(std::string& error) const;
    // Looks a symbol up in the plug-in (the exported constants, say).
    void* symbol(const char* name) const;

private:
    WidgetPlugin(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
};

// The folder of the running program (from /proc/self/exe); empty when unknown.
std::string executableDirectory();

} // namespace widgethost
