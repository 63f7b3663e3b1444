#include "platform/foundation/Dispatch.h"

#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace foundation::dispatch {

namespace {

class MainQueue final : public Queue {
public:
    void async(std::function<void()> fn) override { RunLoop::main().post(std::move(fn)); }

    void sync(const std::function<void()>& fn) override {
        if (isCurrent()) {
            fn();
            return;
        }
        // The promise is shared: the waiter may return and unwind while set_value is still running.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        RunLoop::main().post([&fn, done] {
            fn();
            done->set_value();
        });
        future.wait();
    }

    bool isCurrent() const override { return RunLoop::isMainThread(); }
};

// A fixed set of worker threads taking closures from one queue. The threads
// share the queue state, so a pool destroyed from inside its own work (the
// last owner of a serial queue letting go in a closure) stays sound.
class WorkerPool {
public:
    explicit WorkerPool(size_t threads) : m_shared(std::make_shared<Shared>()) {
        for (size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([shared = m_shared] { work(*shared); });
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->stopping = true;
        }
        m_shared->cv.notify_all();
        for (auto& t : m_threads) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach();
            else
                t.join();
        }
    }

    void push(std::function<void()> fn) {
        // The work may free this pool before push returns (a closure that
        // releases the last owner of its serial queue): touch only the shared state.
        auto shared = m_shared;
        std::lock_guard lock(shared->mutex);
        shared->work.push_back(std::move(fn));
        ++shared->inFlight;
        shared->cv.notify_one();
    }

    size_t inFlight() const { return m_shared->inFlight.load(); }

    void drain() {
        std::unique_lock lock(m_shared->mutex);
        m_shared->idle.wait(lock, [this] { return m_shared->inFlight.load() == 0; });
    }

    bool isWorkerThread() const {
        for (const auto& t : m_threads)
            if (t.get_id() == std::this_thread::get_id())
                return true;
        return false;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        std::condition_variable idle;
        std::deque<std::function<void()>> work;
        std::atomic<size_t> inFlight{0};
        bool stopping = false;
    };

    static void work(Shared& s) {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(s.mutex);
                s.cv.wait(lock, [&s] { return s.stopping || !s.work.empty(); });
                if (s.work.empty())
                    return;
                fn = std::move(s.work.front());
                s.work.pop_front();
            }
            fn();
            fn = nullptr; // captured state dies before the work counts as done
            {
                std::lock_guard lock(s.mutex);
                --s.inFlight;
            }
            s.idle.notify_all();
            // Background results usually post to the main loop; wake it so
            // runUntilIdle notices the work has ended.
            RunLoop::main().wake();
        }
    }

    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_threads;
};

class GlobalQueue final : public Queue {
public:
    GlobalQueue() : m_pool(std::max(2u, std::thread::hardware_concurrency())) {}
    void async(std::function<void()> fn) override { m_pool.push(std::move(fn)); }
    void sync(const std::function<void()>& fn) override { fn(); }
    bool isCurrent() const override { return m_pool.isWorkerThread(); }
    WorkerPool& pool() { return m_pool; }

private:
    WorkerPool m_pool;
};

class SerialQueue final : public Queue {
public:
    explicit SerialQueue(std::string label) : m_label(std::move(label)), m_pool(1) {}
    void async(std::function<void()> fn) override { m_pool.push(std::move(fn)); }
    void sync(const std::function<void()>& fn) override {
        if (isCurrent()) {
            fn();
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        m_pool.push([&fn, done] {
            fn();
            done->set_value();
        });
        future.wait();
    }
    bool isCurrent() const override { return m_pool.isWorkerThread(); }

private:
    std::string m_label;
    WorkerPool m_pool;
};

GlobalQueue& globalQueue() {
    // Never destroyed: detached work may still run while static objects go away.
    static GlobalQueue* queue = new GlobalQueue();
    return *queue;
}

} // namespace

namespace detail {
size_t globalInFlight() { return globalQueue().pool().inFlight(); }
} // namespace detail

Queue& main() {
    static MainQueue queue;
    return queue;
}

Queue& global() { return globalQueue(); }

std::shared_ptr<Queue> makeSerialQueue(const std::string& label) { return std::make_shared<SerialQueue>(label); }

void drainGlobal() { globalQueue().pool().drain(); }

void Semaphore::signal() {
    // Notify under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard lock(m_mutex);
    ++m_count;
    m_cv.notify_one();
}

void Semaphore::wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool Semaphore::waitFor(double seconds) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

} // namespace foundation::dispatch
