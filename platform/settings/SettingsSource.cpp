/*
 * Keeps one table of sources by name for the whole program, where a later registration under a
 * name replaces the earlier one.
 */
#include "platform/settings/SettingsSource.h"

#include <map>

namespace settings {

namespace {

std::map<std::string, std::shared_ptr<SettingsSource>>& sources() {
    // Built on first use, so sources can register during static initialisation.
    static std::map<std::string, std::shared_ptr<SettingsSource>> all;
    return all;
}

} // namespace

void SettingsSource::registerSource(const std::string& name, std::shared_ptr<SettingsSource> source) {
    if (source)
        sources()[name] = std::move(source);
    else
        sources().erase(name);
}

std::shared_ptr<SettingsSource> SettingsSource::named(const std::string& name) {
    auto it = sources().find(name);
    return it == sources().end() ? nullptr : it->second;
}

} // namespace settings
