#pragma once

#include <string>

namespace alarms {

// One notifier per user: an exclusive lock on a file in the user's private
// runtime folder, held while the program runs and let go by the kernel when
// it ends however it ends.
class AlarmsLock {
public:
    // $XDG_RUNTIME_DIR/quillmark-alarms.lock, or a private folder under /tmp.
    static std::string path();
    // False when another holds it (or no private folder could be found).
    bool acquire(std::string& problem);
    // Whether a notifier runs now (the planner asks before it starts one).
    static bool heldByAnother();
    ~AlarmsLock();

private:
    int m_fd = -1;
};

} // namespace alarms
