#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/KeyboardFocus.h"
#include "platform/ui/controls/TextInputView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace qmtest {

// A headless window of 400 x 600 points with a plain root view to put controls on.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANG", "en_US.UTF-8", 1);
        setenv("LANGUAGE", "en", 1);
        host = std::make_unique<host::HeadlessHost>(ui::Size{400, 600}, 1.0);
        root = std::make_shared<ui::View>(ui::Rect{0, 0, 400, 600});
        root->setBackgroundColor(foundation::Color::white());
        host->window()->addSubview(root);
    }
    void TearDown() override {
        if (auto focused = ui::KeyboardFocus::current())
            focused->resignFirstResponder();
        root->removeFromSuperview();
        host.reset();
    }
    ui::Window& window() { return *host->window(); }
    void layout() { host->window()->layoutIfNeeded(); }
    // Types as the window backend would: each string is one text input event.
    void type(const std::string& utf8) { host->window()->sendText(utf8); }
    bool key(const std::string& name, bool shift = false, bool control = false) {
        ui::KeyEvent e;
        e.key = name;
        e.shift = shift;
        e.control = control;
        return host->key(e);
    }
    // Where a screenshot goes when QM_SCREENSHOT_DIR is set (for looking at).
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR"))
            host->writePNG((std::filesystem::path(dir) / (name + ".png")).string());
    }
    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<ui::View> root;
};

} // namespace qmtest
