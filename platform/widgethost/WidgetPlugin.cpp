/*
 * Finds a widget's shared library, loads and checks it, and obtains objects from its C entry
 * points. searchPaths lists the candidates, loadFirst tries them in order through load, and create
 * and createText look up their entry points when called. A failure comes back as a null or empty
 * result with the reason in `error`.
 */
#include "platform/widgethost/WidgetPlugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// The installed plug-in's folder, seen from the installed host's folder.
#ifndef QM_INSTALLED_PLUGINS_FROM_BIN
#define QM_INSTALLED_PLUGINS_FROM_BIN "../lib/quillmark"
#endif

namespace widgethost {

std::string executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::vector<std::string> WidgetPlugin::searchPaths(const std::string& explicitPath, const std::string& fileName) {
    // An explicit path is the only candidate, so a wrong one ends in an error instead of quietly
    // loading another plug-in.
    if (!explicitPath.empty())
        return {explicitPath};
    std::vector<std::string> paths;
    if (const char* env = std::getenv("QM_WIDGET_PLUGIN"); env && *env)
        paths.emplace_back(env);
    std::string dir = executableDirectory();
    if (!dir.empty()) {
        // With the default macro, a program in /usr/bin looks in /usr/lib/quillmark.
        paths.push_back((fs::path(dir) / QM_INSTALLED_PLUGINS_FROM_BIN / fileName).lexically_normal().string());
        paths.push_back((fs::path(dir) / fileName).string());
    }
#ifdef QM_WIDGET_BUILD_DIR
    paths.push_back((fs::path(QM_WIDGET_BUILD_DIR) / fileName).string());
#endif
    return paths;
}

std::unique_ptr<WidgetPlugin> WidgetPlugin::load(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = path + ": no such file";
        return nullptr;
    }
    // A relative name without a slash would make dlopen search the library path instead.
    std::string absolute = fs::absolute(path, ec).string();
    // Clears an older loader error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here and not at a later call. RTLD_NODELETE keeps
    // the code mapped even after dlclose, since objects from the plug-in still need their
    // functions.
    void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        error = path + ": " + (why ? why : "cannot be loaded");
        return nullptr;
    }
    auto version = reinterpret_cast<WidgetVersionFunction>(::dlsym(handle, WidgetVersionSymbol));
    auto create = ::dlsym(handle, WidgetCreateSymbol);
    // The text entry point is not required here; createText reports its absence.
    if (!version || !create) {
        error = path + ": not a Quillmark widget (no " + WidgetCreateSymbol + ")";
        ::dlclose(handle);
        return nullptr;
    }
    // Checked before an entry point passes C++ types across, because both sides must agree on
    // their layout.
    if (int v = version(); v != WidgetInterfaceVersion) {
        error = path + ": widget interface version " + std::to_string(v) + ", this host speaks " +
                std::to_string(WidgetInterfaceVersion);
        ::dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<WidgetPlugin>(new WidgetPlugin(handle, absolute));
}

std::unique_ptr<WidgetPlugin> WidgetPlugin::loadFirst(const std::vector<std::string>& paths, std::string& error) {
    std::string reasons;
    bool anyExists = false;
    for (const auto& path : paths) {
        std::error_code ec;
        // Missing candidates leave no reason behind; those that exist but fail to load are joined
        // with "; ".
        if (!fs::exists(path, ec))
            continue;
        anyExists = true;
        std::string why;
        if (auto plugin = load(path, why))
            return plugin;
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    if (anyExists) {
        error = reasons;
    } else {
        error = "no widget plug-in found (looked for";
        for (const auto& path : paths)
            error += " " + path;
        error += ")";
    }
    return nullptr;
}

WidgetInstance WidgetPlugin::create(std::string& error) const {
    auto create = reinterpret_cast<WidgetCreateFunction>(::dlsym(m_handle, WidgetCreateSymbol));
    WidgetInstance instance;
    // The tests run in this order so that a missing entry point is never called. An instance with
    // only one of its two pointers set counts as a failure too.
    if (!create || !create(WidgetInterfaceVersion, &instance) || !instance.controller || !instance.provider) {
        error = m_path + ": the widget could not be created";
        return {};
    }
    return instance;
}

std::shared_ptr<WidgetTextProviding> WidgetPlugin::createText(std::string& error) const {
    auto create = reinterpret_cast<WidgetTextCreateFunction>(::dlsym(m_handle, WidgetTextCreateSymbol));
    std::shared_ptr<WidgetTextProviding> text;
    if (!create || !create(WidgetInterfaceVersion, &text) || !text) {
        error = m_path + ": the widget has no text to print";
        return nullptr;
    }
    return text;
}

// Null when the name is not found; the caller must cast the address to the symbol's real type,
// which nothing checks.
void* WidgetPlugin::symbol(const char* name) const {
    return ::dlsym(m_handle, name);
}

} // namespace widgethost
