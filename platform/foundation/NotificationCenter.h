#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

struct Notification {
    std::string name;
    // The sender, compared by identity; null for none.
    const void* object = nullptr;
    // Extra information (the changed key of a settings change, for example).
    std::any userInfo;
};

class NotificationCenter;

// Keeps an observer registered while it lives; destroying it unsubscribes.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset();
    explicit operator bool() const { return m_id != 0; }

private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<NotificationCenter> center, uint64_t id) : m_center(std::move(center)), m_id(id) {}
    std::weak_ptr<NotificationCenter> m_center;
    uint64_t m_id = 0;
};

// In-process notifications, delivered synchronously on the posting thread.
// An observer may unsubscribe itself or others during delivery; an observer
// removed during a post is not called afterwards.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    static std::shared_ptr<NotificationCenter> create();

    // Observes `name` (empty: every name) from `object` (null: any sender).
    [[nodiscard]] ObserverToken addObserver(const std::string& name, const void* object, Handler handler);
    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr, std::any userInfo = {});

    size_t observerCount() const;

private:
    friend class ObserverToken;
    NotificationCenter() = default;
    void remove(uint64_t id);

    struct Entry {
        uint64_t id;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    uint64_t m_nextId = 1;
};

} // namespace foundation
