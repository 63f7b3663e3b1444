#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace foundation::dispatch {

// A queue of work. The main queue runs on the main run loop; the global queue
// on a small pool of threads; a serial queue on one thread of its own.
class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(std::function<void()> fn) = 0;
    // Runs `fn` on the queue and waits for it. Calling sync on the queue one
    // is already running on runs it inline rather than deadlocking.
    virtual void sync(const std::function<void()>& fn) = 0;
    virtual bool isCurrent() const = 0;
};

Queue& main();
Queue& global();
// A new serial queue with its own thread; the thread ends when the queue is destroyed
// (after finishing what it was given).
std::shared_ptr<Queue> makeSerialQueue(const std::string& label);

// Waits until every closure sent to the global queue so far has finished (tests, shutdown).
void drainGlobal();

// A counting semaphore: wait() blocks until the count is above zero, then takes one.
class Semaphore {
public:
    explicit Semaphore(int64_t count = 0) : m_count(count) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    void signal();
    void wait();
    // Returns false when the time ran out first.
    bool waitFor(double seconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int64_t m_count;
};

// A lock the same thread may take again.
class RecursiveLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace foundation::dispatch
