// FlashMovie: the movie object model of the user interface as far as the
// engine drives it so far: typed variables (text, number, bool) and array
// variables, replaceable images, a draw layer with visible and active flags,
// a frame count with the current frame, a fixed-step clock, and render
// snapshots. Nothing is drawn: a snapshot records the frame it was taken at.
//
// Ownership: whoever loads a movie deletes it. One thread at a time (the
// main thread).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

// What the renderer draws of a movie: here only when it was taken.
enum class FlashValueType : uint8_t { kNone, kString, kNumber, kBool };

struct FlashSnapshot {
    uint32_t frame = 0;
    uint64_t sequence = 0;
};

class FlashMovie {
public:
    // frameCount: 0 counts as 1. frameRate: frames per second; one that is
    // not a positive finite number counts as 30. A null name (of the movie,
    // a variable, an array or an image) is the empty name.
    FlashMovie(const char* name, uint32_t frameCount, float frameRate);

    const char* Name() const { return m_name.CStr(); }
    // Variables by path ("_root.score"); a new name is added.
    void SetVariable(const char* path, const char* value);
    void SetNumber(const char* path, double value);
    void SetBool(const char* path, bool value);
    // Null when the variable was never set. Numbers read as "%.17g",
    // bools as "true"/"false".
    const char* GetVariable(const char* path) const;
    FlashValueType GetVariableType(const char* path) const;

    // Array variables: element i of name is the variable "name[i]"; the
    // array is created on first use.
    void SetArrayElement(const char* name, uint32_t index, const char* value);
    // One more than the highest element set; 0 for no array.
    uint32_t ArrayLength(const char* name) const;
    // Drops elements from count on.
    void TruncateArray(const char* name, uint32_t count);

    // Replaces the named image by a texture reference word; ImageOf answers
    // 0xFFFFFFF0 (no texture) for an image never replaced.
    void ReplaceImage(const char* name, uint32_t texture);
    uint32_t ImageOf(const char* name) const;

    // Higher layers draw on top.
    void SetLayer(int32_t layer) { m_layer = layer; }
    int32_t Layer() const { return m_layer; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    // Frame labels: GotoLabel moves to a label's frame and remembers the
    // label; an unknown label is remembered too (the movie's own frames may
    // name it) and leaves the frame as it is.
    void AddLabel(const char* label, uint32_t frame);
    void GotoLabel(const char* label);
    // The label of the last GotoLabel, "" before any.
    const char* LastLabel() const { return m_lastLabel.CStr(); }
    // A transparent background lets what is below show through.
    void SetTransparentBackground(bool transparent) { m_transparentBackground = transparent; }
    bool HasTransparentBackground() const { return m_transparentBackground; }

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
        FlashValueType type = FlashValueType::kString;
    };
    struct Image {
        String name;
        uint32_t texture;
    };
    struct Label {
        String name;
        uint32_t frame;
    };
    void Store(const char* path, const char* value, FlashValueType type);
    String m_name;
    Array<Variable> m_variables;
    Array<Image> m_images;
    Array<Label> m_labels;
    String m_lastLabel;
    bool m_transparentBackground = true;
    int32_t m_layer = 0;
    bool m_visible = true;
    bool m_active = false;
    uint32_t m_frameCount;
    uint32_t m_frame = 0;
    float m_frameInterval;
    float m_clock = 0.0f;
    bool m_playing = true;
    uint64_t m_snapshots = 0;
};

}  // namespace Yx
