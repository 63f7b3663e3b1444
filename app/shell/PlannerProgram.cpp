#include "app/shell/PlannerProgram.h"

#include "app/calendars/CalendarsSettingsSource.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/shell/AlarmsLauncher.h"
#include "app/print/SpreadPrinter.h"
#include "app/shell/AppDelegate.h"
#include "platform/store/DemoStore.h"
#include "app/shell/MainStoryboard.h"
#include "app/sync/SyncController.h"
#include "app/sync/SyncSettings.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigFolder.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"
#include "platform/settings/AppSettingsPage.h"
#include "platform/settings/CalendarAccessPrompt.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/sync/SyncAccount.h"
#include "platform/sync/SyncCollections.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"
#include "platform/ui/controls/ModalKeys.h"

#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point kProcessStart = Clock::now();

// QUILLMARK_TIMING=1 prints where start-up time goes, counted from the start of
// our own code; QUILLMARK_TIMING=@NANOSECONDS (the wall clock's reading, since
// 1970, when the program was launched) counts from then, the loading of the
// libraries included.
Clock::time_point launchTime() {
    static const Clock::time_point launched = [] {
        const char* value = std::getenv("QUILLMARK_TIMING");
        if (!value || value[0] != '@')
            return kProcessStart;
        char* end = nullptr;
        const long long nanoseconds = std::strtoll(value + 1, &end, 10);
        const auto sinceLaunch = std::chrono::system_clock::now().time_since_epoch() - std::chrono::nanoseconds(nanoseconds);
        if (end == value + 1 || *end != '\0' || sinceLaunch < Clock::duration::zero() || sinceLaunch > std::chrono::minutes(1))
            return kProcessStart; // not a launch time of this run
        return Clock::now() - std::chrono::duration_cast<Clock::duration>(sinceLaunch);
    }();
    return launched;
}

void timing(const char* what, std::optional<Clock::time_point> since = std::nullopt) {
    static const bool enabled = std::getenv("QUILLMARK_TIMING") != nullptr;
    if (enabled)
        std::fprintf(stderr, "timing: %-22s %8.1f ms\n", what,
                     std::chrono::duration<double, std::milli>(Clock::now() - since.value_or(launchTime())).count());
}

} // namespace

bool PlannerProgram::prepare(std::string& error) {
    foundation::Platform::setIdiom(m_options.idiom);
    if (m_options.now)
        foundation::Clock::startAt(*m_options.now);
    if (m_options.demo) {
        const std::string root = m_options.storeRoot.value_or(store::DemoStore::defaultRoot());
        // The demo's own settings, before anything reads one.
        foundation::ConfigFolder::setOverride(store::DemoStore::settingsFolder(root));
        if (!store::DemoStore::prepare(root, foundation::Clock::now(), error))
            return false;
        store::EventStore::setDefaultRoot(root);
    } else {
        // A folder named on the command line must be there: an empty week would look like a free one.
        std::string reason;
        if (m_options.storeRoot && !store::EventStore::checkRoot(*m_options.storeRoot, reason)) {
            error = "the store " + *m_options.storeRoot + " " + reason;
            return false;
        }
        if (m_options.storeRoot)
            store::EventStore::setDefaultRoot(*m_options.storeRoot);
        // The default folder is made on the first start; something else in its place is reported.
        const std::string root = store::EventStore::defaultRoot();
        struct stat st {};
        if (!m_options.storeRoot && ::lstat(root.c_str(), &st) == 0 && !store::EventStore::checkRoot(root, reason)) {
            error = "the store " + root + " " + reason;
            return false;
        }
        // With sync set up the server has the calendars: a new store stays empty until it fills it.
        store::EventStore::setMissingRoot(qmsync::SyncAccount::isSetUp() ? store::EventStore::MissingRoot::CreateEmpty
                                                                          : store::EventStore::MissingRoot::CreateWithCalendar);
        store::EventStore::setFoldersWithoutEvents([] {
            std::set<std::string> folders;
            if (auto declared = qmsync::SyncCollections::load())
                for (const auto& c : declared->collections)
                    if (!c.events)
                        folders.insert(c.folder);
            return folders;
        });
        store::EventStore::setFoldersWithoutTasks([] {
            std::set<std::string> folders;
            if (auto declared = qmsync::SyncCollections::load())
                for (const auto& c : declared->collections)
                    if (!c.tasks)
                        folders.insert(c.folder);
            return folders;
        });
    }
    // Light or dark before anything is drawn; a window also follows the desktop.
    m_appearance.setForced(m_options.appearance);
    m_appearance.followSetting(foundation::UserDefaults::standardUserDefaults());
    if (!m_options.headless && !m_options.appearance)
        m_appearance.followDesktop();
    if (m_options.calendarAccess && !store::Authorization::record(*m_options.calendarAccess)) {
        error = "could not record the calendar-access decision in " + store::Authorization::privacyFilePath();
        return false;
    }
    settings::CalendarAccessPrompt::install();
    settings::AppSettingsPage::install();
    timing("options and settings");
    // The font configuration is read, and the paper of the first pages
    // decoded, on other cores while the store opens.
    foundation::dispatch::global().async([] { ui::Font::prepareFontConfiguration(); });
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    std::vector<std::string> paper{theme.leftPageImageName, theme.rightPageImageName};
    if (theme.backgroundImageName)
        paper.push_back(*theme.backgroundImageName);
    foundation::dispatch::global().async([paper] {
        for (const auto& name : paper)
            ui::Image::imageNamed(name);
    });
    if (store::Authorization::status() == store::AuthorizationStatus::Authorized) {
        // Open the store now, so the first spread does not wait for it (and its share is known).
        const auto opening = Clock::now();
        // The store reads its files at the first query; the selection is one.
        EventStoreSingleton::sharedInstance()->getCalendarArray();
        timing("store opened in", opening);
    }
    return true;
}

std::shared_ptr<ui::AppWindow> PlannerProgram::makeWindow(ui::Size size, double scale) {
    auto window = std::make_shared<ui::AppWindow>(size, scale);
    auto storyboard = mainStoryboard();
    m_root = std::dynamic_pointer_cast<WeekPagesRootViewController>(storyboard->instantiateInitialViewController());
    auto nav = ui::NavigationController::initWithRootViewController(m_root);
    window->setRootViewController(nav);
    m_root->attachDesktopInput(*window);
    ui::ModalKeys::attach(*window, nav, [this] { quit(); });
    return window;
}

void PlannerProgram::launch(const std::shared_ptr<ui::AppWindow>& window) {
    auto& application = ui::Application::sharedApplication();
    m_appearance.addWindow(window);
    m_dayWatcher = std::make_unique<host::DayChangeWatcher>(
        [] { ui::Application::sharedApplication().significantTimeChange(); });
    settings::SettingsSource::registerSource(CalendarsSettingsSource::Name, std::make_shared<CalendarsSettingsSource>());
    application.launch(std::make_shared<AppDelegate>(), window);
    for (const auto& url : m_options.urls)
        application.handleOpenURL(url);
}

std::unique_ptr<host::HeadlessHost> PlannerProgram::startHeadless(bool drawsFrames) {
    foundation::RunLoop::main().setManualTime(true);
    auto window = makeWindow(m_options.windowSize(), 2.0);
    auto host = std::make_unique<host::HeadlessHost>(window);
    host->setDrawsFrames(drawsFrames);
    launch(window);
    host->runUntilIdle();
    timing("spread laid out");
    return host;
}

void PlannerProgram::startSync() {
    // The demo's store is not the user's: nothing of it goes to a server.
    if (m_options.demo)
        return;
    auto sync = std::make_shared<SyncController>(store::EventStore::defaultRoot());
    sync->setConflictPresenter(presentSyncConflictAlert);
    SyncController::setShared(sync);
    settings::SettingsSource::registerSource(SyncSettingsSource::Name, std::make_shared<SyncSettingsSource>(sync));
    sync->start();
}

void PlannerProgram::stopSync() {
    settings::SettingsSource::registerSource(SyncSettingsSource::Name, nullptr);
    if (auto sync = SyncController::shared())
        sync->stop(); // a run under way finishes by itself
    SyncController::setShared(nullptr);
}

bool PlannerProgram::listenForURLs() {
    return m_channel.listen([](std::string url) { ui::Application::sharedApplication().handleOpenURL(url); });
}

void PlannerProgram::quit() {
    if (m_quit)
        m_quit();
    else
        foundation::RunLoop::main().stop();
}

int PlannerProgram::runHeadless(const std::string& screenshot) {
    // One frame of the settled window, drawn once: nothing follows it.
    auto host = startHeadless(false);
    // Asked to stop meanwhile: no picture, but what the launch wrote is finished.
    if (host::QuitSignals::received()) {
        foundation::dispatch::drainGlobal();
        return 0;
    }
    cairo_surface_t* frame = host->renderFrame(true);
    timing("first spread drawn");
    if (!ui::CairoGraphicsContext::writePNG(frame, screenshot)) {
        std::fprintf(stderr, "quillmark-app: cannot write %s\n", screenshot.c_str());
        return 1;
    }
    foundation::dispatch::drainGlobal();
    return 0;
}

int PlannerProgram::writePdf(const std::string& file) {
    if (!EventStoreSingleton::isAuthorized()) {
        std::fprintf(stderr, "quillmark-app: no calendar access, so there is nothing to print; "
                             "allow it in the planner or add --calendar-access granted\n");
        return 1;
    }
    const PrintPaper::Kind paper = m_options.paper.value_or(PrintPaper::forLocale());
    // A tablet's spread laid out in the sheet's shape, at about a tablet screen's size; a phone's as on the phone.
    const ui::Size sheet = PrintPaper::landscapeSize(paper);
    const ui::Size size = m_options.size || m_options.idiom == foundation::DeviceIdiom::Phone
                              ? m_options.windowSize()
                              : ui::Size{std::round(sheet.width * 4 / 3), std::round(sheet.height * 4 / 3)};
    foundation::RunLoop::main().setManualTime(true);
    // Never shown or launched: no welcome, no access prompt, no launch counted.
    auto window = makeWindow(size, 1.0);
    host::HeadlessHost host(window);
    host.setDrawsFrames(false);
    window->layoutIfNeeded();
    host.runUntilIdle();
    std::string error;
    const bool written = SpreadPrinter::writeWeeks(*m_root, m_options.weeks, file, paper, [&host, &window] {
        window->layoutIfNeeded();
        host.runUntilIdle();
    }, error);
    foundation::dispatch::drainGlobal();
    if (!written) {
        std::fprintf(stderr, "quillmark-app: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int PlannerProgram::run() {
    if (m_options.pdf)
        return writePdf(*m_options.pdf);
    if (m_options.headless)
        return runHeadless(m_options.screenshot.value_or("quillmark-screenshot.png"));

    // One planner per user: a later start hands its URL (or only itself) to the first and ends.
    const std::string url = m_options.urls.empty() ? std::string() : m_options.urls.front();
    auto handOver = m_channel.startOrHandOver(url, [this](std::string forwarded) {
        if (m_raiseWindow)
            m_raiseWindow();
        if (!forwarded.empty())
            ui::Application::sharedApplication().handleOpenURL(forwarded);
    });
    if (handOver == InstanceChannel::Start::Busy) {
        std::fprintf(stderr, "quillmark-app: another planner of this user is starting but does not answer; "
                             "not opening a second one on the same calendars\n");
        foundation::dispatch::drainGlobal();
        return 1;
    }
    if (handOver == InstanceChannel::Start::HandedOver || host::QuitSignals::received()) {
        // What the start began on other cores (fonts, paper) ends before the program does.
        foundation::dispatch::drainGlobal();
        return 0;
    }

    auto& application = ui::Application::sharedApplication();
    std::string noDisplay;
    if (!host::SdlHost::displayAvailable(noDisplay)) {
        const std::string file = m_options.screenshot.value_or("quillmark-screenshot.png");
        std::fprintf(stderr, "quillmark-app: no display (%s); drawing the week into %s instead\n", noDisplay.c_str(),
                     file.c_str());
        return runHeadless(file);
    }
    // The desktop's light or dark, so the first frame has the right colours.
    m_appearance.waitForDesktop(0.25);
    host::SdlHost host(m_options.windowSize(), "Quillmark",
                       [this](ui::Size size, double scale) { return makeWindow(size, scale); });
    if (!host.isOpen()) {
        const std::string file = m_options.screenshot.value_or("quillmark-screenshot.png");
        std::fprintf(stderr, "quillmark-app: no display (%s); drawing the week into %s instead\n",
                     host.error().c_str(), file.c_str());
        return runHeadless(file);
    }
    // A quick switch to another window and back only lets the screens check the
    // day; minimised, hidden or away long is an activation (Application::focusGained).
    host.setLifecycleHooks({[this, &application] {
                                application.focusGained();
                                if (m_dayWatcher)
                                    m_dayWatcher->check();
                            },
                            [&application] { application.focusLost(); },
                            [&application] { application.enterBackground(); },
                            [&application] {
                                if (application.applicationState() == ui::ApplicationState::Background)
                                    application.enterForeground();
                            },
                            [this, &host] {
                                // The window's close asks first when an editor has changes.
                                auto window = std::dynamic_pointer_cast<ui::AppWindow>(host.window());
                                ui::UnsavedChanges::confirmQuit(window ? window->rootViewController() : nullptr,
                                                                [this] { quit(); });
                            }});
    m_quit = [&application, &host] {
        application.terminate();
        host.stop();
    };
    m_raiseWindow = [&host] { host.raise(); };
    launch(std::dynamic_pointer_cast<ui::AppWindow>(host.window()));
    startSync();
    // The demo's store is not the user's: its alarms do not ring.
    if (!m_options.demo)
        AlarmsLauncher::startIfNotRunning(m_options);
    host.run();
    stopSync();
    settings::SettingsSource::registerSource(CalendarsSettingsSource::Name, nullptr);
    m_raiseWindow = nullptr;
    m_quit = nullptr;
    m_dayWatcher.reset();
    // Writes still under way on other threads finish before the program ends.
    foundation::dispatch::drainGlobal();
    return 0;
}
