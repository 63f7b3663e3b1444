#pragma once

#include <string>
#include <vector>

namespace widgethost {

// Opens URLs in the planner: runs `quillmark-app <url>` (the planner hands the
// URL on to a running instance or starts with it). The program is started
// directly, never through a shell, and the URL is one argument, the last.
class PlannerLauncher {
public:
    // `program` empty: look beside this program, in the build tree, then on PATH.
    // `arguments` go before the URL (the widget's store, clock and idiom).
    explicit PlannerLauncher(std::string program = {}, std::vector<std::string> arguments = {});

    // The program that will be run; empty when none was found.
    const std::string& program() const { return m_program; }
    // Only URLs that name a scheme and hold no spaces or control characters are
    // passed on (nothing that could read as an option). True when the program started.
    bool open(const std::string& url) const;

    static bool isAcceptableURL(const std::string& url);
    static std::string findProgram(const std::string& name);

private:
    std::string m_program;
    std::vector<std::string> m_arguments;
};

} // namespace widgethost
