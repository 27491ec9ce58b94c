// TextQueue: lines of text queued for drawing with the debug font into a
// screen rectangle (the weapons' debug read-outs). The renderer installs
// the queue it draws at start-up; until then a line is dropped.
//
// Threading: main thread.
#pragma once

namespace Yx {

struct TextRect {
    // Screen pixels.
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

class TextQueue {
public:
    virtual ~TextQueue() = default;
    // Queues text (copied) for the next frame.
    virtual void AddText(const char* text, const TextRect& rect) {}

    // The installed queue (never null: the dropping default when none); Set
    // answers the previously installed one (null: none).
    static TextQueue& Get();
    static TextQueue* Set(TextQueue* queue);
};

}  // namespace Yx
