#pragma once

#include "app/shell/InstanceChannel.h"
#include "app/shell/ProgramOptions.h"
#include "platform/host/DayChangeWatcher.h"
#include "platform/host/DesktopAppearance.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/controllers/AppWindow.h"

#include <functional>
#include <memory>
#include <string>

class WeekPagesRootViewController;

// The planner as a program: prepares the store, the clock and the device from
// the options, builds the main window on the week spread and runs it in a
// desktop window or headless into a PNG.
class PlannerProgram {
public:
    explicit PlannerProgram(ProgramOptions options) : m_options(std::move(options)) {}

    // Store root, demo store, clock, idiom, access decision, platform screens.
    // False with a one-line message when something the user asked for cannot be done.
    bool prepare(std::string& error);
    // The main window on the week pages root, with desktop keys and scrolling.
    std::shared_ptr<ui::AppWindow> makeWindow(ui::Size size, double scale);
    // Launches the application on the window and hands it the URLs of the command line.
    void launch(const std::shared_ptr<ui::AppWindow>& window);
    const std::shared_ptr<WeekPagesRootViewController>& weekRoot() const { return m_root; }

    // Runs to the end: the exit status.
    int run();
    // Without a display: draws the first screen and writes it.
    int runHeadless(const std::string& screenshot);
    // Without a window: the options' weeks from this week to a PDF (the screens in front
    // of the spread, such as the welcome, are neither drawn nor counted as seen).
    int writePdf(const std::string& file);
    // The launched planner in a headless window, for tests and runHeadless;
    // without `drawsFrames` nothing is drawn until the caller draws a frame.
    std::unique_ptr<host::HeadlessHost> startHeadless(bool drawsFrames = true);
    // URLs sent by later starts of the planner reach this one (its channel listens).
    bool listenForURLs();
    // Ends the run as closing the window does (SIGINT, SIGTERM); any thread-free context.
    void quit();
    host::DesktopAppearance& appearance() { return m_appearance; }
    host::DayChangeWatcher* dayChangeWatcher() { return m_dayWatcher.get(); }
    // Sync for a windowed run: the planner's controller, its settings group and its conflict alerts.
    void startSync();
    void stopSync();

private:
    ProgramOptions m_options;
    std::shared_ptr<WeekPagesRootViewController> m_root;
    InstanceChannel m_channel;
    // Brings the window forward when another start hands us a URL (set while a window runs).
    std::function<void()> m_raiseWindow;
    // Ends the window's run (set while a window runs).
    std::function<void()> m_quit;
    host::DesktopAppearance m_appearance;
    // Moves the screens to the new day at midnight; made at launch.
    std::unique_ptr<host::DayChangeWatcher> m_dayWatcher;
};
