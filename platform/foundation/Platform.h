#pragma once

#include <cstdint>

namespace foundation {

enum class DeviceIdiom { Phone, Tablet };
enum class Appearance { Light, Dark };

// Properties of the platform the system runs on. On the desktop they come
// from the command line and the desktop's preferences; tests set them.
// Read and written on the main thread (set once before threads start).
class Platform {
public:
    static DeviceIdiom idiom();
    static void setIdiom(DeviceIdiom idiom);

    // The phone platform's major version, 9 ... 17; 17 on the desktop.
    static int32_t systemVersion();
    static void setSystemVersion(int32_t version);

    static Appearance appearance();
    static void setAppearance(Appearance appearance);

    static bool isPhone() { return idiom() == DeviceIdiom::Phone; }
    static bool isTablet() { return idiom() == DeviceIdiom::Tablet; }
};

// Sets idiom, version and appearance for one scope and restores them after (tests).
class ScopedPlatform {
public:
    ScopedPlatform(DeviceIdiom idiom, int32_t systemVersion = 17, Appearance appearance = Appearance::Light);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    DeviceIdiom m_idiom;
    int32_t m_version;
    Appearance m_appearance;
};

} // namespace foundation
