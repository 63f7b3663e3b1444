#include "app/shell/InstanceChannel.h"

#include "../../platform/foundation/TestSupport.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private runtime folder per test; the listener runs on the main loop while
// senders, which block for an answer, run on a worker thread.
class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(runtime.path().c_str(), 0700);
        // The timeouts here are real seconds, whatever clock earlier tests left the loop on.
        wasManual = foundation::RunLoop::main().manualTime();
        foundation::RunLoop::main().setManualTime(false);
    }
    void TearDown() override { foundation::RunLoop::main().setManualTime(wasManual); }
    bool wasManual = false;

    // Runs `work` on a thread while the main loop turns; returns its result.
    template <class F>
    auto whileLooping(F work) {
        auto future = std::async(std::launch::async, work);
        auto& loop = foundation::RunLoop::main();
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            loop.runOnce(0.01);
        loop.runOnce(0); // deliver what the last connection brought
        return future.get();
    }
    bool forward(const std::string& url) {
        return whileLooping([url] { return InstanceChannel::forwardToRunningInstance(url); });
    }
    // Sends raw bytes the way a careless or hostile client would; returns the answer.
    std::string sendRaw(const std::string& bytes, bool closeAfter = true) {
        std::string path = InstanceChannel::socketPath();
        return whileLooping([path, bytes, closeAfter] {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return std::string("refused");
            }
            timeval timeout{3, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (closeAfter)
                ::shutdown(fd, SHUT_WR);
            char answer[8] = {};
            ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            ::close(fd);
            return n > 0 ? std::string(answer, size_t(n)) : std::string();
        });
    }

    qmtest::TempDir runtime;
    qmtest::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::vector<std::string> received;
};

TEST_F(InstanceChannelTest, ASecondStartHandsItsURLToTheRunningInstance) {
    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    std::string path = InstanceChannel::socketPath();
    EXPECT_EQ(fs::path(path).parent_path(), runtime.path());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(forward("QuillmarkNew://"));
    EXPECT_TRUE(forward("QuillmarkToday://"));
    EXPECT_TRUE(forward("QuillmarkNew://anything/after"));
    EXPECT_TRUE(forward("file:///home/ann/Invite%20me.ics")); // a calendar file to import
    EXPECT_EQ(received, (std::vector<std::string>{"QuillmarkNew://", "QuillmarkToday://", "QuillmarkNew://anything/after",
                                                  "file:///home/ann/Invite%20me.ics"}));

    // Only one instance listens.
    InstanceChannel second;
    EXPECT_FALSE(second.listen([](std::string) {}));
}

TEST_F(InstanceChannelTest, StartOrHandOverRunsTheFirstAndHandsTheSecondsURLOver) {
    InstanceChannel first;
    EXPECT_EQ(first.startOrHandOver("QuillmarkNew://", [this](std::string url) { received.push_back(std::move(url)); }),
              InstanceChannel::Start::Run);
    EXPECT_TRUE(first.isListening());
    EXPECT_TRUE(received.empty()); // its own URL is the caller's to open

    InstanceChannel second;
    auto decision = whileLooping(
        [&second] { return second.startOrHandOver("QuillmarkToday://", [](std::string) {}); });
    EXPECT_EQ(decision, InstanceChannel::Start::HandedOver);
    EXPECT_FALSE(second.isListening());
    EXPECT_EQ(received, (std::vector<std::string>{"QuillmarkToday://"}));

    // Without a URL, or with one the planner does not answer, a later start hands
    // over all the same: an empty line brings the running planner forward.
    received.clear();
    InstanceChannel third;
    for (const char* url : {"", "https://example.org/"}) {
        auto plain = whileLooping([&third, url] { return third.startOrHandOver(url, [](std::string) {}); });
        EXPECT_EQ(plain, InstanceChannel::Start::HandedOver) << url;
    }
    EXPECT_FALSE(third.isListening());
    EXPECT_EQ(received, (std::vector<std::string>{"", ""}));
}

TEST_F(InstanceChannelTest, AStartBesideOneHoldingTheLockNeverRunsASecondPlanner) {
    // Another start has the lock but does not listen (yet, or ever).
    const std::string lockPath = InstanceChannel::socketPath() + ".lock";
    int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    InstanceChannel late;
    EXPECT_EQ(late.startOrHandOver("", [](std::string) {}, 0.3), InstanceChannel::Start::Busy);
    EXPECT_EQ(late.startOrHandOver("QuillmarkNew://", [](std::string) {}, 0.3), InstanceChannel::Start::Busy);
    EXPECT_FALSE(late.isListening());
    // Once the holder is gone the next start runs.
    ::close(held);
    EXPECT_EQ(late.startOrHandOver("", [](std::string) {}, 0.3), InstanceChannel::Start::Run);
    EXPECT_TRUE(late.isListening());
}

TEST_F(InstanceChannelTest, SchemesAreTakenInAnyCase) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"QuillmarkNew://", true},     {"quillmarknew://", true},     {"QUILLMARKTODAY://x", true},
        {"quillmarkToday:", true},     {"quillmarknews://", false},   {"quillmark://", false},
        {"https://quillmarknew/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceChannel::isAcceptedURL(c.url), c.accepted) << c.url;

    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    EXPECT_TRUE(forward("quillmarknew://"));
    EXPECT_EQ(received, (std::vector<std::string>{"quillmarknew://"}));
}

TEST_F(InstanceChannelTest, IdleClientsDoNotKeepALaterStartOut) {
    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    // Connections that say nothing, more than a small queue holds.
    std::vector<int> idle;
    const std::string path = InstanceChannel::socketPath();
    for (int i = 0; i < 40; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
        foundation::RunLoop::main().runOnce(0);
    }
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(forward("QuillmarkToday://"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "waited for the idle ones";
    EXPECT_EQ(received, (std::vector<std::string>{"QuillmarkToday://"}));
    for (int fd : idle)
        ::close(fd);
}

TEST_F(InstanceChannelTest, NothingRunningMeansNothingForwarded) {
    EXPECT_FALSE(forward("QuillmarkNew://"));
    {
        InstanceChannel gone;
        ASSERT_TRUE(gone.listen([](std::string) {}));
    }
    // A closed instance takes its socket away.
    EXPECT_FALSE(fs::exists(InstanceChannel::socketPath()));
    EXPECT_FALSE(forward("QuillmarkNew://"));
}

TEST_F(InstanceChannelTest, MessagesOtherThanOneOfOurURLsAreDropped) {
    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"another scheme", "https://example.org/\n"},
        {"another machine's file", "file://server/share/x.ics\n"},
        {"a shell command", "QuillmarkNew://$(rm -rf ~)\x01\n"},
        {"two URLs", "QuillmarkNew://\nQuillmarkToday://\n"},
        {"no newline", "QuillmarkNew://"},
        {"oversized", "QuillmarkNew://" + std::string(InstanceChannel::MaxMessageBytes, 'x') + "\n"},
        {"a NUL inside", std::string("QuillmarkNew://\0x\n", 18)},
        {"an empty line and more", "\nQuillmarkNew://\n"},
    };
    for (const auto& c : cases) {
        std::string answer = sendRaw(c.bytes);
        EXPECT_NE(answer, "OK\n") << c.what;
    }
    EXPECT_TRUE(received.empty());
    // The listener is unharmed.
    EXPECT_EQ(sendRaw("QuillmarkToday://\n"), "OK\n");
    EXPECT_EQ(received, (std::vector<std::string>{"QuillmarkToday://"}));
    // The sender refuses such URLs before connecting.
    EXPECT_FALSE(forward("https://example.org/"));
    EXPECT_FALSE(forward("QuillmarkNew://\nQuillmarkToday://"));
}

TEST_F(InstanceChannelTest, AClientThatNeverFinishesIsClosedAfterATimeout) {
    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    // Half a line, the connection kept open: the listener gives up on it and answers nothing.
    auto started = std::chrono::steady_clock::now();
    std::string answer = sendRaw("QuillmarkNew:/", /*closeAfter=*/false);
    EXPECT_EQ(answer, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(forward("QuillmarkNew://"));
}

TEST_F(InstanceChannelTest, AStaleSocketOfADeadInstanceIsReplaced) {
    std::string path = InstanceChannel::socketPath();
    // A socket file nobody listens on, as a crashed planner leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_FALSE(forward("QuillmarkNew://"));

    InstanceChannel running;
    ASSERT_TRUE(running.listen([this](std::string url) { received.push_back(std::move(url)); }));
    EXPECT_TRUE(forward("QuillmarkNew://"));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(InstanceChannelTest, AFileInTheWayIsNotDeleted) {
    std::string path = InstanceChannel::socketPath();
    { std::ofstream(path) << "not a socket"; }
    InstanceChannel running;
    EXPECT_FALSE(running.listen([](std::string) {}));
    EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(InstanceChannelTest, AnUnsafeRuntimeFolderIsNotUsed) {
    // Others may enter this folder: a private one under TMPDIR takes its place.
    ::chmod(runtime.path().c_str(), 0755);
    qmtest::TempDir tmp;
    qmtest::ScopedEnv tmpEnv("TMPDIR", tmp.path().string());
    std::string path = InstanceChannel::socketPath();
    fs::path folder = fs::path(path).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp.path());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::optional<InstanceChannel> running(std::in_place);
    ASSERT_TRUE(running->listen([this](std::string url) { received.push_back(std::move(url)); }));
    EXPECT_TRUE(forward("QuillmarkToday://"));
    EXPECT_EQ(received.size(), 1u);

    // A fallback folder someone opened to others is refused, not repaired.
    running.emplace();
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(InstanceChannel::socketPath(), "");
    EXPECT_FALSE(running->listen([](std::string) {}));
    EXPECT_FALSE(forward("QuillmarkToday://"));
}

} // namespace
