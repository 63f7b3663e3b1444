#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// Keeps the planner to one instance per user. The running planner listens on
// a Unix socket only its user can open; a second start hands its URL over and
// exits. One URL per connection, newline-terminated, at most MaxMessageBytes;
// only "QuillmarkNew", "QuillmarkToday" and "QuillmarkEvent" URLs are taken, everything else is
// dropped. The listener answers "OK" to a taken URL and "NO" otherwise.
//
// The socket lives in $XDG_RUNTIME_DIR when that is a private folder of this
// user, else in a folder of its own under $TMPDIR (or /tmp) made mode 0700 and
// checked to be ours. A socket left behind by a dead instance is replaced.
class InstanceChannel {
public:
    static constexpr size_t MaxMessageBytes = 4096;
    // How long a connection may take to deliver its line, and a sender to get its answer.
    static constexpr double MessageTimeoutSeconds = 2.0;

    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The socket's path for this user; empty when no safe folder exists.
    static std::string socketPath();
    // True when a running instance took `url`. Blocks for at most about
    // MessageTimeoutSeconds; call it before starting the run loop.
    static bool forwardToRunningInstance(const std::string& url);
    // Whether `url` is one the planner answers (exact scheme, printable, short).
    static bool isAcceptedURL(const std::string& url);
    // What the bytes a connection sent so far amount to: more to wait for, a
    // URL to take, or a refusal (too long, more than one line, not accepted).
    struct Message {
        enum class State { Incomplete, Taken, Refused };
        State state = State::Incomplete;
        std::string url;
    };
    static Message readMessage(std::string_view buffer);

    // The planner's start in one call. With an accepted `url`, a running instance
    // gets it first (HandedOver: exit now). Otherwise this process listens
    // (`onURL` as for listen) and runs; when another instance is just starting
    // and holds the socket, the URL is offered to it for about a second more.
    // Run without listening when nothing else works: a second window beats none.
    enum class Start { Run, HandedOver };
    Start startOrHandOver(const std::string& url, std::function<void(std::string url)> onURL);

    // Main thread: becomes the listening instance; `onURL` runs on the main run
    // loop for every URL taken. False when another instance listens already or
    // the socket cannot be made (a message says why).
    bool listen(std::function<void(std::string url)> onURL);
    bool isListening() const { return m_listenFd >= 0; }

private:
    struct Client;
    void acceptClients();
    void readClient(int fd);
    void closeClient(int fd);
    void close();

    int m_lockFd = -1;
    int m_listenFd = -1;
    foundation::RunLoop::Id m_watch = 0;
    std::string m_path;
    std::function<void(std::string)> m_onURL;
    std::map<int, std::unique_ptr<Client>> m_clients;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
