#pragma once

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace uitest {

// Manual run-loop time for one test, so timers and animations are deterministic.
class ManualTime {
public:
    ManualTime() : m_was(foundation::RunLoop::main().manualTime()) { foundation::RunLoop::main().setManualTime(true); }
    ~ManualTime() { foundation::RunLoop::main().setManualTime(m_was); }
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

private:
    bool m_was;
};

// A fresh temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace uitest
