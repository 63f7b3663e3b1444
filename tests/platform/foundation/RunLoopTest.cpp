/*
 * Tests the run loop's timers, posts, observers and descriptor watches, then the dispatch queues
 * that work with it. All loop tests share the one main loop, so they drain it first and take back
 * the watches, waiter or clock mode they set up. The fixture switches the loop to manual time,
 * where timers move by advance or runUntilIdle without real waiting; the later tests use real time
 * and helper threads. Work sent to the main queue runs when the main thread turns the loop, so a
 * test waiting for such work has to keep turning it.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

using foundation::RunLoop;
namespace dispatch = foundation::dispatch;

namespace {

// Every test runs on the main loop with a manual clock, restored afterwards.
class RunLoopTest : public ::testing::Test {
protected:
    // Drains what earlier tests left before the clock changes, so old work cannot mix with the new
    // test's results.
    void SetUp() override {
        RunLoop::main().runUntilIdle();
        RunLoop::main().setManualTime(true);
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        RunLoop::main().setManualTime(false);
    }
    RunLoop& loop = RunLoop::main();
};

TEST_F(RunLoopTest, TimersFireInDueOrderAndRepeatUntilCancelled) {
    std::vector<std::string> fired;
    loop.addTimer(0.3, [&] { fired.push_back("c"); });
    loop.addTimer(0.1, [&] { fired.push_back("a"); });
    // The last argument is the repeat interval, so this one is due at 0.2, 0.4, 0.6 and so on
    // until cancelled.
    auto repeating = loop.addTimer(0.2, [&] { fired.push_back("r"); }, 0.2);
    auto cancelled = loop.addTimer(0.15, [&] { fired.push_back("x"); });
    loop.cancelTimer(cancelled);

    // At 0.25 the timers due at 0.1 and 0.2 have fired; the one due at 0.15 was cancelled. The
    // next step reaches 0.45 and adds "c" at 0.3 and the repeat at 0.4.
    loop.advance(0.25);
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "r"}));
    loop.advance(0.2);
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "r", "c", "r"}));
    loop.cancelTimer(repeating);
    loop.advance(1.0);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(RunLoopTest, TimerCancelledByEarlierTimerInSameTurnDoesNotFire) {
    int second = 0;
    // Declared before the first timer because its handler reads the id when it runs, by which time
    // the second timer has been added. Both are due at the same moment and the earlier added one
    // goes first.
    RunLoop::Id later = 0;
    loop.addTimer(0.1, [&] { loop.cancelTimer(later); });
    later = loop.addTimer(0.1, [&] { ++second; });
    loop.advance(0.5);
    EXPECT_EQ(second, 0);
}

TEST_F(RunLoopTest, PostsFromOtherThreadsRunOnTheLoopInOrder) {
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            loop.post([&, i] {
                order.push_back(i);
                // One false result sticks, so a single handler on a wrong thread fails the test.
                onMain = onMain && RunLoop::isMainThread();
            });
    });
    // Joining first guarantees that all fifty posts are queued before the loop is drained.
    worker.join();
    EXPECT_TRUE(loop.runUntilIdle());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onMain);
}

TEST_F(RunLoopTest, ObserversRunOnlyAfterTurnsThatDidWork) {
    int turns = 0;
    auto id = loop.addBeforeWaitingObserver([&] { ++turns; });
    // A zero timeout returns at once; false means the turn found nothing to do, and the observer
    // stays silent.
    EXPECT_FALSE(loop.runOnce(0));
    EXPECT_EQ(turns, 0);
    loop.post([] {});
    EXPECT_TRUE(loop.runOnce(0));
    EXPECT_EQ(turns, 1);
    loop.removeObserver(id);
    loop.post([] {});
    loop.runOnce(0);
    EXPECT_EQ(turns, 1);
}

TEST_F(RunLoopTest, RunUntilIdleAdvancesManualTimeToTimersWithinTheHorizon) {
    int fired = 0;
    loop.addTimer(0.5, [&] { ++fired; });
    loop.addTimer(30, [&] { ++fired; });
    double before = loop.time();
    // The timer at 0.5 lies within the one-second horizon and the one at 30 does not. Time stops
    // at the last timer fired, 0.5, instead of moving on to the horizon.
    EXPECT_TRUE(loop.runUntilIdle(1.0));
    EXPECT_EQ(fired, 1);
    EXPECT_NEAR(loop.time() - before, 0.5, 1e-9);
}

TEST_F(RunLoopTest, ReadableDescriptorRunsItsWatch) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0;
    auto id = loop.watchFd(fds[0], [&] {
        char c;
        // Taking the byte empties the pipe, so the descriptor is no longer readable after one
        // call.
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        ++reads;
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(reads, 1);
    // The watch goes before the descriptors are closed, since the system may hand the same number
    // to a later file.
    loop.unwatchFd(id);
    close(fds[0]);
    close(fds[1]);
}

TEST(RunLoopRealTime, IdleLoopBlocksUntilWokenByAPost) {
    RunLoop& loop = RunLoop::main();
    loop.runUntilIdle();
    bool ran = false;
    std::thread poster([&] {
        // Gives the main thread time to enter its wait, so the post has to wake a loop that is
        // already blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.post([&] { ran = true; });
    });
    auto start = std::chrono::steady_clock::now();
    // Blocks (no spinning) until the post arrives, well before the 5 s limit.
    loop.runOnce(5.0);
    auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_TRUE(ran);
    // A missed wake-up would last the full five seconds, so a limit of four tells the two apart.
    EXPECT_LT(waited, std::chrono::seconds(4));
}

// A window backend waits in its own call (SDL's event wait), which knows
// nothing of our descriptors: a socket that becomes readable must still wake it.
TEST(RunLoopRealTime, ACustomWaiterIsWokenByAWatchedDescriptor) {
    RunLoop& loop = RunLoop::main();
    loop.runUntilIdle();
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    int waits = 0;
    // The first function waits and the second wakes it. A negative timeout means no limit and is
    // capped at 30 seconds here, so a lost wake-up cannot hang the test for good.
    loop.setWaiter(
        [&](double timeout) {
            std::unique_lock lock(mutex);
            ++waits;
            cv.wait_for(lock, std::chrono::duration<double>(timeout < 0 ? 30 : std::min(timeout, 30.0)),
                        [&] { return woken; });
            // Clearing the flag under the lock uses up one wake-up. A wake that arrives before the
            // wait begins leaves the flag set, so that wait returns at once.
            woken = false;
        },
        [&] {
            std::lock_guard lock(mutex);
            woken = true;
            cv.notify_all();
        });
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int readings = 0;
    auto watch = loop.watchFd(fds[0], [&] {
        char c;
        if (read(fds[0], &c, 1) == 1)
            ++readings;
    });
    for (int round = 0; round < 3; ++round) {
        // A signal-free wait, woken only by the descriptor; several rounds, as the loop re-arms each time.
        std::thread writer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            [[maybe_unused]] auto n = write(fds[1], "x", 1);
        });
        auto start = std::chrono::steady_clock::now();
        // A turn may end without the watch having run, so turns repeat until this round's byte is
        // counted or ten seconds pass.
        while (readings <= round && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            loop.runOnce(20.0);
        writer.join();
        EXPECT_EQ(readings, round + 1);
        // Five seconds is far below the 20 given to runOnce, so a wait that merely timed out would
        // fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    loop.unwatchFd(watch);
    // Has to happen before the test returns, because both functions refer to the local mutex,
    // condition variable and flag.
    loop.setWaiter({}, {});
    close(fds[0]);
    close(fds[1]);
    EXPECT_GE(waits, 3);
}

TEST(Dispatch, SyncToMainFromBackgroundWaitsForTheMainThread) {
    RunLoop& loop = RunLoop::main();
    std::atomic<bool> done{false};
    int value = 0;
    dispatch::global().async([&] {
        dispatch::main().sync([&] { value = RunLoop::isMainThread() ? 42 : -1; });
        done = true;
    });
    // The main thread must keep turning the loop: the background job is blocked until its block
    // has run there. The job sets done after value, so value is ready once the loop ends.
    while (!done)
        loop.runOnce(0.05);
    EXPECT_EQ(value, 42);
    dispatch::main().sync([&] { value = 7; }); // inline on the main thread
    EXPECT_EQ(value, 7);
}

TEST(Dispatch, RunUntilIdleWaitsForBackgroundWorkThatPostsBack) {
    std::atomic<int> results{0};
    for (int i = 0; i < 8; ++i)
        dispatch::global().async([&] {
            // The delay makes it likely that the main queue is still empty when runUntilIdle
            // starts, so it has to wait for the background jobs as well as for posted work.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            dispatch::main().async([&] { ++results; });
        });
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(results.load(), 8);
}

TEST(Dispatch, SerialQueueRunsInOrderOnOneThreadAndFinishesWorkBeforeDestruction) {
    std::vector<int> order;
    std::thread::id first;
    bool sameThread = true;
    {
        auto queue = dispatch::makeSerialQueue("test");
        for (int i = 0; i < 20; ++i)
            queue->async([&, i] {
                if (i == 0)
                    first = std::this_thread::get_id();
                sameThread = sameThread && std::this_thread::get_id() == first;
                order.push_back(i);
            });
        // An empty synchronous block acts as a barrier: on a serial queue it runs after the twenty
        // earlier ones, so their results can be read here.
        queue->sync([] {});
        EXPECT_EQ(order.size(), 20u);
        // Nothing waits for this block, so the 99 can be present below just if destroying the
        // queue finishes its pending work.
        queue->async([&] { order.push_back(99); });
    }
    EXPECT_EQ(order.back(), 99);
    EXPECT_TRUE(sameThread);
}

TEST(Dispatch, SerialQueueReleasedFromItsOwnWorkDoesNotDeadlock) {
    auto queue = dispatch::makeSerialQueue("self");
    dispatch::Semaphore done;
    // Taken before the move, which leaves queue empty.
    auto* raw = queue.get();
    raw->async([q = std::move(queue), &done]() mutable {
        // Drops the queue's owner from inside its own work. A destructor that simply joined the
        // worker thread would here be waiting for itself.
        q.reset();
        done.signal();
    });
    EXPECT_TRUE(done.waitFor(5));
}

TEST(Dispatch, SemaphoreCountsSignals) {
    // The count goes from 0 to 2 with the signals, to 1 after wait and to 0 after the next
    // waitFor, so the last one times out.
    dispatch::Semaphore sem(0);
    EXPECT_FALSE(sem.waitFor(0.01));
    sem.signal();
    sem.signal();
    sem.wait();
    EXPECT_TRUE(sem.waitFor(0.01));
    EXPECT_FALSE(sem.waitFor(0.01));
}

} // namespace
