/*
 * Puts a view controller into a window, sends it synthetic touches and draws it to a Cairo
 * surface. A test picks languages and device first, then calls show, and after that taps, drags or
 * renders; these use the window that show creates, so the order matters. The run loop is on manual
 * time, and settle moves it on after a show, tap or drag.
 */
#pragma once

// A headless stage for the welcome and promotion screens: language, device and
// window set per test, manual run-loop time, PNGs on request.

#include "app/welcome/InfoViewDelegate.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {

// Counts what the screens report; optionally dismisses them as their openers do.
class SpyInfoDelegate : public InfoViewDelegate {
public:
    // Records the screen before dismissing it, so the entry is there whatever the dismissal sets
    // off. The pointers own nothing: compare or count them, but do not rely on them once a screen
    // is released.
    void infoViewDidFinish(ui::ViewController& screen) override {
        finished.push_back(&screen);
        if (dismiss)
            screen.dismissViewControllerAnimated(false);
    }
    std::vector<ui::ViewController*> finished;
    bool dismiss = false;
};

class WelcomeStage : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::RunLoop::main().setManualTime(true);
        ui::Application::sharedApplication().reset();
    }
    void TearDown() override {
        // Pending work runs while window, platform and environment still exist. The window goes
        // next, so its screens are released before the settings they were built under.
        settle();
        window.reset();
        ui::Application::sharedApplication().reset();
        platform.reset();
        env.reset();
    }
    // The user's languages, first preferred first ({"nl-BE"}, {"en-NL"}, ...).
    void languages(const std::vector<std::string>& list, const std::string& locale = "en_GB") {
        // Ends the old scope before the new one starts. A plain assignment would build the new
        // scope first and destroy the old one afterwards.
        env.reset();
        env = std::make_unique<foundation::ScopedEnvironment>(locale, "Europe/Berlin", list);
    }
    void device(foundation::DeviceIdiom idiom, int version = 17) {
        platform.reset();
        platform = std::make_unique<foundation::ScopedPlatform>(idiom, version);
    }
    void settle() {
        auto& loop = foundation::RunLoop::main();
        // Four rounds of 0.5 add up to 2 seconds; work queued in one round can still run in a
        // later one. The window may be null here, because TearDown also settles tests that showed
        // nothing.
        for (int i = 0; i < 4; ++i) {
            loop.advance(0.5);
            loop.runUntilIdle();
        }
        if (window)
            window->layoutIfNeeded();
    }
    // Shows `root` in the application's key window.
    void show(std::shared_ptr<ui::ViewController> root, ui::Size size, ui::EdgeInsets safeArea = {}) {
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setSafeAreaInsets(safeArea);
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        settle();
    }
    void tap(ui::Point p) {
        auto touches = window->beginTouches({p});
        window->endTouches(touches);
        settle();
    }
    void tapView(const std::shared_ptr<ui::View>& v) {
        ui::Rect r = v->convertRect(v->bounds(), nullptr);
        tap({r.midX(), r.midY()});
    }
    void drag(ui::Point from, ui::Point to) {
        auto touches = window->beginTouches({from});
        // Eight steps of 0.02 seconds make a drag of 0.16 seconds. From x = 0 to x = 80 each step
        // moves 10, and the last has t = 1, so it lands exactly on the target.
        for (int i = 1; i <= 8; ++i) {
            double t = i / 8.0;
            window->moveTouches(touches, {{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}});
            foundation::RunLoop::main().advance(0.02);
        }
        window->endTouches(touches);
        settle();
    }
    // The window as drawn, kept under $QM_SCREENSHOT_DIR when that is set.
    cairo_surface_t* render(const std::string& name) {
        window->layoutIfNeeded();
        // The fixture owns the surface, so a second render invalidates the pointer returned by the
        // first.
        if (frame)
            cairo_surface_destroy(frame);
        frame = ui::CairoGraphicsContext::createImageSurface(window->bounds().size, 1.0);
        cairo_t* cr = cairo_create(frame);
        {
            // The inner block ends the context before the cairo_t it draws with is destroyed.
            ui::CairoGraphicsContext ctx(cr, 1.0);
            window->render(ctx);
        }
        cairo_destroy(cr);
        // Completes pending drawing before the pixels are read.
        cairo_surface_flush(frame);
        if (const char* out = std::getenv("QM_SCREENSHOT_DIR"))
            ui::CairoGraphicsContext::writePNG(frame,
                                               (std::filesystem::path(out) / (name + ".png")).string());
        return frame;
    }
    ~WelcomeStage() override {
        if (frame)
            cairo_surface_destroy(frame);
    }

    std::unique_ptr<foundation::ScopedEnvironment> env;
    std::unique_ptr<foundation::ScopedPlatform> platform;
    std::shared_ptr<ui::AppWindow> window;
    cairo_surface_t* frame = nullptr;
};

} // namespace qmtest
