// FlashMovie: the movie object model of the user interface as far as the
// engine drives it so far: named variables, a frame count with the current
// frame, a fixed-step clock, and render snapshots. Nothing is drawn: a
// snapshot records the frame it was taken at.
//
// Ownership: whoever loads a movie deletes it. One thread at a time (the
// main thread).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

// What the renderer draws of a movie: here only when it was taken.
struct FlashSnapshot {
    uint32_t frame = 0;
    uint64_t sequence = 0;
};

class FlashMovie {
public:
    // frameCount: at least 1. frameRate: frames per second, > 0.
    FlashMovie(const char* name, uint32_t frameCount, float frameRate);

    const char* Name() const { return m_name.CStr(); }
    // Variables by path ("_root.score"); a new name is added.
    void SetVariable(const char* path, const char* value);
    // Null when the variable was never set.
    const char* GetVariable(const char* path) const;

    uint32_t FrameCount() const { return m_frameCount; }
    uint32_t CurrentFrame() const { return m_frame; }
    // Clamped to the last frame.
    void GotoFrame(uint32_t frame);
    void Play(bool playing) { m_playing = playing; }
    bool IsPlaying() const { return m_playing; }
    // Advances the clock by seconds; each whole frame interval moves one
    // frame while playing, wrapping to frame 0. Answers the frames stepped.
    uint32_t Advance(float seconds);

    FlashSnapshot TakeSnapshot();

private:
    struct Variable {
        String path;
        String value;
    };
    String m_name;
    Array<Variable> m_variables;
    uint32_t m_frameCount;
    uint32_t m_frame = 0;
    float m_frameInterval;
    float m_clock = 0.0f;
    bool m_playing = true;
    uint64_t m_snapshots = 0;
};

}  // namespace Yx
