/*
 * Delivers notifications to registered handlers and ties each registration to a movable token.
 * addObserver stores an entry and hands back a token holding its id and a weak reference to the
 * centre; resetting the token removes the entry. post copies the matching handlers under the mutex
 * and calls them with it released, so a handler may add, remove or post itself.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::move(other.m_center)), m_id(other.m_id) {
    // Id 0 marks an empty token, so the moved-from one no longer removes the registration.
    other.m_id = 0;
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        m_center = std::move(other.m_center);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void ObserverToken::reset() {
    if (m_id == 0)
        return;
    // The reference is weak, so a token may outlive its centre; the removal is then skipped.
    if (auto center = m_center.lock())
        center->remove(m_id);
    m_id = 0;
    m_center.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Lives for the whole process so tokens destroyed at exit still find it.
    static std::shared_ptr<NotificationCenter> center = create();
    return *center;
}

std::shared_ptr<NotificationCenter> NotificationCenter::create() {
    return std::shared_ptr<NotificationCenter>(new NotificationCenter());
}

ObserverToken NotificationCenter::addObserver(const std::string& name, const void* object, Handler handler) {
    std::lock_guard lock(m_mutex);
    uint64_t id = m_nextId++;
    m_entries.push_back({id, name, object, std::make_shared<Handler>(std::move(handler))});
    // weak_from_this needs a centre owned by a shared_ptr, which create() provides.
    return ObserverToken(weak_from_this(), id);
}

void NotificationCenter::remove(uint64_t id) {
    // Declared before the lock because locals die in reverse order: the mutex is free again when
    // the handler's captures are destroyed, and they may call back into the centre.
    std::shared_ptr<Handler> doomed; // released outside the lock
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it != m_entries.end()) {
        doomed = std::move(it->handler);
        m_entries.erase(it);
    }
}

void NotificationCenter::post(const Notification& notification) {
    // Snapshot the matching observers, then call each one that is still
    // registered at the moment of its turn.
    std::vector<std::pair<uint64_t, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries) {
            // An empty name or a null object in the entry acts as a wildcard.
            if ((e.name.empty() || e.name == notification.name) && (!e.object || e.object == notification.object))
                targets.emplace_back(e.id, e.handler);
        }
    }
    // Observers added by a handler during this loop miss the current notification. The shared
    // handler pointer keeps a closure alive even if it removes itself while running.
    for (auto& [id, handler] : targets) {
        bool stillRegistered;
        {
            std::lock_guard lock(m_mutex);
            stillRegistered = std::any_of(m_entries.begin(), m_entries.end(),
                                          [id = id](const Entry& e) { return e.id == id; });
        }
        if (stillRegistered && *handler)
            (*handler)(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* object, std::any userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace foundation
