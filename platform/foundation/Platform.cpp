/*
 * Holds the idiom, system version and appearance in three process-wide atomics, which start as
 * tablet, 17 and light. ScopedPlatform reads all three before overwriting them and writes them
 * back in its destructor, so nested scopes must end in reverse order. Each value is atomic by
 * itself, but the three do not change as one step.
 */
#include "platform/foundation/Platform.h"

#include <atomic>

namespace foundation {

namespace {
std::atomic<DeviceIdiom> g_idiom{DeviceIdiom::Tablet};
std::atomic<int32_t> g_version{17};
std::atomic<Appearance> g_appearance{Appearance::Light};
} // namespace

DeviceIdiom Platform::idiom() { return g_idiom.load(); }
void Platform::setIdiom(DeviceIdiom idiom) { g_idiom.store(idiom); }
int32_t Platform::systemVersion() { return g_version.load(); }
void Platform::setSystemVersion(int32_t version) { g_version.store(version); }
Appearance Platform::appearance() { return g_appearance.load(); }
void Platform::setAppearance(Appearance appearance) { g_appearance.store(appearance); }

ScopedPlatform::ScopedPlatform(DeviceIdiom idiom, int32_t systemVersion, Appearance appearance)
    : m_idiom(Platform::idiom()), m_version(Platform::systemVersion()), m_appearance(Platform::appearance()) {
    Platform::setIdiom(idiom);
    Platform::setSystemVersion(systemVersion);
    Platform::setAppearance(appearance);
}

ScopedPlatform::~ScopedPlatform() {
    Platform::setIdiom(m_idiom);
    Platform::setSystemVersion(m_version);
    Platform::setAppearance(m_appearance);
}

} // namespace foundation
