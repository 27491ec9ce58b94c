/*
 * Keeps the state of one user interface movie: variables, replaced images, frame labels and a
 * playback clock. The variable setters turn their value into text and meet in Store, which keeps
 * one entry per path. Arrays have no storage of their own; they are variables whose path has the
 * form name[i], found again by parsing the path. Jumps and Advance both move m_frame and keep it
 * below m_frameCount. Lookups are linear searches that compare whole names, case included.
 */
#include "platform/flash/flash_movie.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Yx {

namespace {

constexpr float kDefaultFrameRate = 30.0f;

// Names may come from scripts: a null one is the empty name.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// A rate that is not a positive finite number would make the frame
// interval 0 or not a number.
float FrameInterval(float frameRate) {
    // The last test also rejects rates whose reciprocal is unusable as a float: 1e-40 would give
    // infinity, and 2e38 an interval below the normal range.
    const bool usable = std::isfinite(frameRate) && frameRate > 0.0f && std::isnormal(1.0f / frameRate);
    return 1.0f / (usable ? frameRate : kDefaultFrameRate);
}

}  // namespace

// At least one frame is kept, so m_frameCount - 1 cannot wrap and the modulo in Advance never
// divides by zero.
FlashMovie::FlashMovie(const char* name, uint32_t frameCount, float frameRate)
    : m_name(OrEmpty(name)), m_frameCount(frameCount > 0 ? frameCount : 1), m_frameInterval(FrameInterval(frameRate)) {}

// Duplicates are not merged: GotoLabel takes the first match, so the label added earliest wins.
// The frame is stored as given and clamped on the jump.
void FlashMovie::AddLabel(const char* label, uint32_t frame) {
    Label entry;
    entry.name = OrEmpty(label);
    entry.frame = frame;
    m_labels.PushBack(entry);
}

void FlashMovie::GotoLabel(const char* label) {
    m_lastLabel = OrEmpty(label);
    for (const Label& entry : m_labels) {
        if (std::strcmp(entry.name.CStr(), m_lastLabel.CStr()) == 0) {
            GotoFrame(entry.frame);
            return;
        }
    }
}

void FlashMovie::SetVariable(const char* path, const char* value) { Store(path, value, FlashValueType::kString); }

void FlashMovie::SetNumber(const char* path, double value) {
    char text[32];
    // 17 significant digits are enough to get the same double back, so 0.1 is stored as
    // 0.10000000000000001. The longest result has 24 characters and fits the buffer.
    std::snprintf(text, sizeof(text), "%.17g", value);
    Store(path, text, FlashValueType::kNumber);
}

void FlashMovie::SetBool(const char* path, bool value) { Store(path, value ? "true" : "false", FlashValueType::kBool); }

void FlashMovie::Store(const char* path, const char* value, FlashValueType type) {
    if (path == nullptr)
        return;
    value = OrEmpty(value);
    // Setting an existing path replaces both value and type, so a number can become a string.
    for (Variable& variable : m_variables) {
        if (std::strcmp(variable.path.CStr(), path) == 0) {
            variable.value = value;
            variable.type = type;
            return;
        }
    }
    Variable variable;
    variable.path = path;
    variable.value = value;
    variable.type = type;
    m_variables.PushBack(variable);
}

FlashValueType FlashMovie::GetVariableType(const char* path) const {
    path = OrEmpty(path);
    for (const Variable& variable : m_variables)
        if (std::strcmp(variable.path.CStr(), path) == 0)
            return variable.type;
    return FlashValueType::kNone;
}

namespace {

// The element index when path is "name[i]", else -1.
int64_t ElementIndex(const char* path, const char* name) {
    name = OrEmpty(name);
    const size_t length = std::strlen(name);
    if (std::strncmp(path, name, length) != 0 || path[length] != '[')
        return -1;
    char* end = nullptr;
    const unsigned long long index = std::strtoull(path + length + 1, &end, 10);
    // Requires at least one digit and nothing after the bracket. For the name items, "items[12]"
    // gives 12, while "items[]" and "items[12].x" give -1.
    return end != path + length + 1 && end[0] == ']' && end[1] == '\0' && index <= 0xFFFFFFFFull ? int64_t(index) : -1;
}

}  // namespace

void FlashMovie::SetArrayElement(const char* name, uint32_t index, const char* value) {
    char path[256];
    // snprintf answers the length it wanted to write. A path that does not fit is dropped, since a
    // cut one would name a different variable.
    if (std::snprintf(path, sizeof(path), "%s[%u]", OrEmpty(name), index) >= int(sizeof(path)))
        return;
    Store(path, value, FlashValueType::kString);
}

// Gaps count: with elements 0 and 5 set the length is 6. An element set through SetVariable with a
// path like "items[3]" counts too.
uint32_t FlashMovie::ArrayLength(const char* name) const {
    uint32_t length = 0;
    for (const Variable& variable : m_variables) {
        const int64_t index = ElementIndex(variable.path.CStr(), name);
        if (index >= 0 && uint32_t(index) >= length)
            length = uint32_t(index) + 1;
    }
    return length;
}

void FlashMovie::TruncateArray(const char* name, uint32_t count) {
    // Runs from the end so that a removal does not disturb the indices still to be visited. Paths
    // outside the array give -1, which is below any count in the signed 64-bit comparison.
    for (uint32_t i = m_variables.Count(); i-- > 0;)
        if (ElementIndex(m_variables[i].path.CStr(), name) >= int64_t(count))
            m_variables.RemoveAt(i);
}

void FlashMovie::ReplaceImage(const char* name, uint32_t texture) {
    name = OrEmpty(name);
    for (Image& image : m_images) {
        if (std::strcmp(image.name.CStr(), name) == 0) {
            image.texture = texture;
            return;
        }
    }
    m_images.PushBack(Image{String(name), texture});
}

uint32_t FlashMovie::ImageOf(const char* name) const {
    name = OrEmpty(name);
    for (const Image& image : m_images)
        if (std::strcmp(image.name.CStr(), name) == 0)
            return image.texture;
    return 0xFFFFFFF0u;
}

// The pointer belongs to the stored entry, so callers should not hold it across changes to the
// variables.
const char* FlashMovie::GetVariable(const char* path) const {
    path = OrEmpty(path);
    for (const Variable& variable : m_variables)
        if (std::strcmp(variable.path.CStr(), path) == 0)
            return variable.value.CStr();
    return nullptr;
}

void FlashMovie::GotoFrame(uint32_t frame) { m_frame = frame < m_frameCount ? frame : m_frameCount - 1; }

// At 4 frames per second the interval is 0.25: advancing by 0.6 from a clock of 0 steps 2 frames
// and leaves about 0.1 for the next call. In a 5-frame movie at frame 4 that lands on (4 + 2) % 5
// = 1. While paused, time is not collected.
uint32_t FlashMovie::Advance(float seconds) {
    if (!m_playing || !(seconds > 0.0f) || !std::isfinite(seconds))
        return 0;
    m_clock += seconds;
    // Counted, not looped: a long stall must not spin.
    const double steps = std::floor(double(m_clock) / double(m_frameInterval));
    if (steps < 1.0)
        return 0;
    m_clock = float(double(m_clock) - steps * double(m_frameInterval));
    // Rounding in the division can leave a remainder slightly below zero.
    if (m_clock < 0.0f)
        m_clock = 0.0f;
    // fmod comes before the cast because steps may be too large for a 64-bit integer. The sum is
    // 64 bits wide so it cannot wrap.
    m_frame = uint32_t((uint64_t(m_frame) + uint64_t(std::fmod(steps, double(m_frameCount)))) % m_frameCount);
    return steps >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(steps);
}

FlashSnapshot FlashMovie::TakeSnapshot() {
    FlashSnapshot snapshot;
    snapshot.frame = m_frame;
    // Counts from 1, so two snapshots of the same frame still differ and 0 marks a default one.
    snapshot.sequence = ++m_snapshots;
    return snapshot;
}

}  // namespace Yx
