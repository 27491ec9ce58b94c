#include "platform/flash/flash_movie.h"

#include <cmath>
#include <cstring>

namespace Yx {

FlashMovie::FlashMovie(const char* name, uint32_t frameCount, float frameRate)
    : m_name(name != nullptr ? name : ""),
      m_frameCount(frameCount > 0 ? frameCount : 1),
      m_frameInterval(frameRate > 0.0f ? 1.0f / frameRate : 1.0f / 30.0f) {}

void FlashMovie::SetVariable(const char* path, const char* value) {
    for (Variable& variable : m_variables) {
        if (std::strcmp(variable.path.CStr(), path) == 0) {
            variable.value = value;
            return;
        }
    }
    Variable variable;
    variable.path = path;
    variable.value = value;
    m_variables.PushBack(variable);
}

const char* FlashMovie::GetVariable(const char* path) const {
    for (const Variable& variable : m_variables)
        if (std::strcmp(variable.path.CStr(), path) == 0)
            return variable.value.CStr();
    return nullptr;
}

void FlashMovie::GotoFrame(uint32_t frame) { m_frame = frame < m_frameCount ? frame : m_frameCount - 1; }

uint32_t FlashMovie::Advance(float seconds) {
    if (!m_playing || !(seconds > 0.0f) || !std::isfinite(seconds))
        return 0;
    m_clock += seconds;
    // Counted, not looped: a long stall must not spin.
    const double steps = std::floor(double(m_clock) / double(m_frameInterval));
    if (steps < 1.0)
        return 0;
    m_clock = float(double(m_clock) - steps * double(m_frameInterval));
    if (m_clock < 0.0f)
        m_clock = 0.0f;
    m_frame = uint32_t((uint64_t(m_frame) + uint64_t(std::fmod(steps, double(m_frameCount)))) % m_frameCount);
    return steps >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(steps);
}

FlashSnapshot FlashMovie::TakeSnapshot() {
    FlashSnapshot snapshot;
    snapshot.frame = m_frame;
    snapshot.sequence = ++m_snapshots;
    return snapshot;
}

}  // namespace Yx
