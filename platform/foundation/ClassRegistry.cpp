/*
 * Keeps a process-wide, mutex-guarded map from names to sets of operations, handed out as shared
 * pointers to const and run without the lock.
 */
#include "platform/foundation/ClassRegistry.h"

namespace foundation {

namespace {
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<const ClassRegistry::Class>>& classes() {
    static std::map<std::string, std::shared_ptr<const ClassRegistry::Class>> registry;
    return registry;
}
} // namespace

// An operation registered with an empty function gives false instead of being called, which would
// throw.
bool ClassRegistry::Class::perform(const std::string& selector) const {
    auto it = m_operations.find(selector);
    if (it == m_operations.end() || !it->second)
        return false;
    it->second();
    return true;
}

void ClassRegistry::registerClass(const std::string& name, Operations operations) {
    auto type = std::make_shared<Class>();
    type->m_name = name;
    type->m_operations = std::move(operations);
    std::lock_guard lock(g_mutex);
    // Replaces an earlier type of that name; holders of the old pointer keep the old operations.
    classes()[name] = std::move(type);
}

void ClassRegistry::unregisterClass(const std::string& name) {
    std::lock_guard lock(g_mutex);
    classes().erase(name);
}

std::shared_ptr<const ClassRegistry::Class> ClassRegistry::classFromString(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto it = classes().find(name);
    return it == classes().end() ? nullptr : it->second;
}

} // namespace foundation
