/*
 * Keeps builders by identifier and turns an identifier into a new screen on request. A request
 * runs the stored builder, then ties the result to this storyboard and fills in its restoration
 * identifier. Failure is reported as null with the reason in m_lastError, which the next
 * successful creation clears.
 */
#include "platform/ui/controllers/Storyboard.h"

#include <cstdio>

namespace ui {

std::shared_ptr<Storyboard> Storyboard::storyboardWithName(const std::string& name) {
    static std::map<std::string, std::shared_ptr<Storyboard>> named;
    // Indexing inserts a null entry for a new name, and the reference lets the storyboard made
    // below fill that same entry.
    auto& sb = named[name];
    if (!sb)
        sb = std::make_shared<Storyboard>(name);
    return sb;
}

void Storyboard::registerViewController(const std::string& identifier, Builder builder) {
    if (builder)
        m_builders[identifier] = std::move(builder);
    else
        m_builders.erase(identifier);
}

bool Storyboard::hasViewControllerWithIdentifier(const std::string& identifier) const {
    return m_builders.count(identifier) > 0;
}

std::vector<std::string> Storyboard::identifiers() const {
    std::vector<std::string> ids;
    for (const auto& [id, b] : m_builders)
        ids.push_back(id);
    return ids;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(const std::string& identifier) {
    auto it = m_builders.find(identifier);
    if (it == m_builders.end()) {
        m_lastError = "Storyboard '" + m_name + "' has no screen with identifier '" + identifier + "'";
        std::fprintf(stderr, "%s\n", m_lastError.c_str());
        return nullptr;
    }
    // Calling through the map entry would destroy the running callable if the builder replaced or
    // erased its own identifier.
    auto builder = it->second; // a builder may register more screens while it runs
    auto vc = builder();
    if (!vc) {
        m_lastError = "The builder of '" + identifier + "' in storyboard '" + m_name + "' made no screen";
        std::fprintf(stderr, "%s\n", m_lastError.c_str());
        return nullptr;
    }
    m_lastError.clear();
    // Null when no shared_ptr owns this storyboard; the screen is then returned without one, where
    // shared_from_this() would throw.
    if (auto self = weak_from_this().lock())
        vc->setStoryboard(self);
    // An identifier the builder has set itself wins over the registered one.
    if (vc->restorationIdentifier().empty())
        vc->setRestorationIdentifier(identifier);
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    if (m_initial.empty()) {
        m_lastError = "Storyboard '" + m_name + "' has no initial screen";
        return nullptr;
    }
    return instantiateViewControllerWithIdentifier(m_initial);
}

} // namespace ui
