/*
 * Controller tests get a shared base: spies that write their callbacks into one log, and a fixture
 * that gives each test a reset application and a clock moved by hand. A test makes spies, shows
 * one in a window, causes something, calls settle() and then compares the log entries. All spies
 * of a test share the fixture's log, so it shows the order across controllers too.
 */
#pragma once

#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Touch.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/ViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qmtest {

// A controller that writes what happens to it into a shared log.
class SpyController : public ui::ViewController {
public:
    SpyController(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : m_name(std::move(name)), m_log(std::move(log)) {}
    // Counted and not logged, so a test can check for repeated loading without an extra log entry.
    // The base call still makes the view.
    void loadView() override {
        ++loads;
        ui::ViewController::loadView();
    }
    void viewDidLoad() override { add("load"); }
    void viewWillAppear(bool) override { add("willAppear"); }
    void viewDidAppear(bool) override { add("didAppear"); }
    void viewWillDisappear(bool) override { add("willDisappear"); }
    void viewDidDisappear(bool) override { add("didDisappear"); }
    void viewWillLayoutSubviews() override { add("willLayout"); }
    void viewDidLayoutSubviews() override { add("didLayout"); }
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& c) override {
        // The casts drop the decimals std::to_string would print for a double, giving "size
        // 1024x768".
        add("size " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
        ui::ViewController::viewWillTransitionToSize(size, c);
    }
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override {
        add("touchesBegan");
        ui::ViewController::touchesBegan(touches, event);
    }
    void add(const std::string& what) { m_log->push_back(m_name + "." + what); }
    int loads = 0;

private:
    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_log;
};

// Manual run-loop time and a fresh application for every test.
class ControllerTest : public ::testing::Test {
protected:
    // The log is new for each test, so spies must be made after this has run.
    void SetUp() override {
        m_wasManual = foundation::RunLoop::main().manualTime();
        foundation::RunLoop::main().setManualTime(true);
        ui::Application::sharedApplication().reset();
        ui::Application::setStatusBarFrame({});
        log = std::make_shared<std::vector<std::string>>();
    }
    void TearDown() override {
        // Runs leftover work while the clock is still manual and before the reset, so it cannot
        // spill into the next test.
        settle();
        ui::Application::sharedApplication().reset();
        // Tests of other kinds share the binary: leave the clock as found.
        foundation::RunLoop::main().setManualTime(m_wasManual);
    }
    bool m_wasManual = false;
    // Lets every animation and posted closure run.
    void settle() {
        auto& loop = foundation::RunLoop::main();
        // Moves the clock 2 seconds in all. Going in steps lets work started by one step finish in
        // a later one, but anything longer than that is still running afterwards.
        for (int i = 0; i < 4; ++i) {
            loop.advance(0.5);
            loop.runUntilIdle();
        }
    }
    std::shared_ptr<SpyController> spy(const std::string& name) { return std::make_shared<SpyController>(name, log); }
    // The root controller is set before the window is shown, so its appearance callbacks belong to
    // the showing. The scale is 1, so points equal pixels.
    std::shared_ptr<ui::AppWindow> shownWindow(std::shared_ptr<ui::ViewController> root, ui::Size size = {1024, 768}) {
        auto w = std::make_shared<ui::AppWindow>(size, 1.0);
        w->setRootViewController(std::move(root));
        w->makeKeyAndVisible();
        return w;
    }
    // A tap (down and up) at a window point.
    static void tap(ui::Window& window, ui::Point p) {
        auto touches = window.beginTouches({p});
        window.endTouches(touches);
    }
    // Log entries that start with a prefix, in order.
    std::vector<std::string> entries(const std::string& prefix = "") const {
        std::vector<std::string> out;
        for (auto& e : *log)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    std::shared_ptr<std::vector<std::string>> log;
};

} // namespace qmtest
