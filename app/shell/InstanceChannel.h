#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// Keeps the planner to one instance per user. The running planner listens on
// a Unix socket only its user can open; every later start hands over and exits:
// its URL, or an empty line (a plain start: the window comes to the front).
// One line per connection, newline-terminated, at most MaxMessageBytes; only
// "QuillmarkNew", "QuillmarkToday" and "QuillmarkEvent" URLs (schemes in any case) and local
// "file:" URLs (a calendar file to import) are taken,
// everything else is dropped. The listener answers "OK" to a taken line and
// "NO" otherwise. Every connection is served on its own: idle ones wait for
// their timeout without holding up others, and when too many are open the
// oldest makes room.
//
// The socket lives in $XDG_RUNTIME_DIR when that is a private folder of this
// user, else in a folder of its own under $TMPDIR (or /tmp) made mode 0700 and
// checked to be ours. A socket left behind by a dead instance is replaced.
class InstanceChannel {
public:
    static constexpr size_t MaxMessageBytes = 4096;
    // How long a connection may take to deliver its line, and a sender to get its answer.
    static constexpr double MessageTimeoutSeconds = 2.0;
    // How long a start waits for another start that holds the lock to listen.
    static constexpr double HandOverSeconds = 10.0;
    // Connections served at once; a further one closes the oldest.
    static constexpr size_t MaxClients = 256;

    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // The socket's path for this user; empty when no safe folder exists.
    static std::string socketPath();
    // True when a running instance took `url` (empty: just come to the front).
    // Blocks for at most about MessageTimeoutSeconds; call it before starting the run loop.
    static bool forwardToRunningInstance(const std::string& url);
    // Whether `url` is one the planner answers (its schemes in any case, printable, short).
    static bool isAcceptedURL(const std::string& url);
    // What the bytes a connection sent so far amount to: more to wait for, a
    // URL to take, or a refusal (too long, more than one line, not accepted).
    struct Message {
        enum class State { Incomplete, Taken, Refused };
        State state = State::Incomplete;
        std::string url;
    };
    static Message readMessage(std::string_view buffer);

    // The planner's start in one call. A running instance gets the start first:
    // an accepted `url`, or for any other start a plain "come to the front"
    // (HandedOver: exit now). Otherwise this process listens (`onURL` as for
    // listen) and runs. When another start holds the lock, this one hands over
    // to it as soon as it listens; Busy when it never does within
    // HandOverSeconds (no second planner opens). Run without listening only when
    // no socket can be made at all: a window beats none.
    enum class Start { Run, HandedOver, Busy };
    Start startOrHandOver(const std::string& url, std::function<void(std::string url)> onURL,
                          double waitSeconds = HandOverSeconds);

    // Main thread: becomes the listening instance; `onURL` runs on the main run
    // loop for every line taken (empty for a plain start). Busy when another
    // instance holds the lock; Failed when the socket cannot be made (a message says why).
    enum class Listen { Listening, Busy, Failed };
    Listen tryListen(std::function<void(std::string url)> onURL);
    bool listen(std::function<void(std::string url)> onURL) { return tryListen(std::move(onURL)) == Listen::Listening; }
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
    uint64_t m_accepted = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
