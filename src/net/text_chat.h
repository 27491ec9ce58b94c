// TextChat: the session layer's text-chat record: made while a session
// offers chat, updated once a frame by the application, freed at shut-down.
// Its entry line and display arrive with the chat interface; until then the
// update only keeps the record's clock and opening the entry line only
// records that it is open.
//
// Main thread only.
#pragma once

namespace Yx {

class TextChat {
public:
    // The process's record, made once (the existing one is kept).
    static TextChat* Create();
    // Null when none exists.
    static TextChat* Get();
    static void Free();

    void Update(float frameTime);
    // Seconds of frames since the record was made.
    float Clock() const { return m_clock; }

    // The player asked to type a message: the entry line is active until
    // CloseEntry.
    void OpenEntry() { m_entryActive = true; }
    void CloseEntry() { m_entryActive = false; }
    bool IsEntryActive() const { return m_entryActive; }

private:
    float m_clock = 0.0f;
    bool m_entryActive = false;
};

}  // namespace Yx
