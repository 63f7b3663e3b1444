// The planner: a paper-diary week spread of the user's calendars.
#include "app/import/ImportCommand.h"
#include "app/shell/PlannerProgram.h"
#include "app/shell/ProgramOptions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    host::SdlHost::noSessionBusLaunch();
    host::SdlHost::setApplicationId(QM_APPLICATION_ID);
    foundation::ScopedEnvironment::applyToICUDefaults();
    std::string error;
    auto options = ProgramOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "quillmark-app: %s\n%s", error.c_str(), ProgramOptions::usage());
        return 2;
    }
    if (options->help) {
        std::fputs(ProgramOptions::usage(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("quillmark-app %s\n", QM_VERSION);
        return 0;
    }
    PlannerProgram program(*options);
    // Ctrl+C and SIGTERM end the run through the run loop, as closing the window does.
    host::QuitSignals quitSignals([&program] { program.quit(); });
    if (!program.prepare(error)) {
        std::fprintf(stderr, "quillmark-app: %s\n", error.c_str());
        return 1;
    }
    if (options->importFile) {
        // For scripts: no window, and no store that follows changes.
        auto store = store::EventStore::create(store::EventStore::defaultRoot(), false);
        const int status = ImportCommand::run(*store, *options->importFile, options->importCalendar, stdout, stderr);
        foundation::dispatch::drainGlobal();
        return status;
    }
    return program.run();
}
