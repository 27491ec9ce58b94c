// TextChat: the one text-chat state of the application: the line the local
// player types, sent as a chat message when finished, and the lines
// received, handed to the local HUD one at a time, oldest first: one per
// consumption the movie reports or per 30 frames.
//
// The HUD shows it through TextChatDisplay, a slot the in-game HUD fills;
// while it is empty every line offered is refused (kept). The chat message
// itself is made through a slot (its class sits with the lock-step
// messages). Names and texts are stored as given: escaping belongs to the
// movie's text path.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/wstring.h"

namespace Yx {

class NetMessage;

class TextChatDisplay {
public:
    virtual ~TextChatDisplay() = default;
    virtual void SetTextChatMode(bool on) = 0;
    virtual void SetLocalTextChatMessage(const WString& text) = 0;
    // True when the line was taken.
    virtual bool AddTextChatMessage(const WString& sender, const WString& text) = 0;
};
// Answers the previous display (not owned).
TextChatDisplay* SetTextChatDisplay(TextChatDisplay* display);

// Makes the chat message of a line from the local player index.
using TextChatMessageFactory = NetMessage* (*)(const WString& text, int32_t localPlayer);
TextChatMessageFactory SetTextChatMessageFactory(TextChatMessageFactory factory);

class TextChat {
public:
    // Characters of a line with its terminator.
    static constexpr uint32_t kMaxChars = 200;
    static constexpr uint32_t kFirstCapacity = 32;
    static constexpr uint32_t kMaxQueued = 64;
    // Frames between two lines when the movie reports no consumption.
    static constexpr int32_t kShowFrames = 30;

    // The process's record, made once (the existing one is kept).
    static TextChat* Create();
    // Null when none exists.
    static TextChat* Get();
    static void Free();

    // Once per application frame.
    void Update(float frameTime);
    // Seconds of frames since the record was made.
    float Clock() const { return m_clock; }

    // The local player's entry line.
    void Open();
    // Enter sends, Escape closes, Backspace drops the last character; any
    // other character is appended while the line has room.
    void OnChar(uint32_t code);
    void Close(bool send);
    void Send();
    bool IsTyping() const { return m_typing; }
    const WString& Entry() const { return m_entry; }
    // The older names of Open and Close(false).
    void OpenEntry() { Open(); }
    void CloseEntry() { Close(false); }
    bool IsEntryActive() const { return m_typing; }

    // A line received from sender (the message's sender, never the body's):
    // dropped without a current session, from a negative or nameless
    // sender, or longer than kMaxChars with its terminator.
    void OnMessage(int32_t sender, const WString& text);
    // The movie took the last line: the next may come at the next update.
    void OnConsumed() { m_canShow = true; }

    uint32_t QueuedCount() const { return m_count; }
    uint32_t QueueCapacity() const { return m_lines.Count(); }

private:
    struct Line {
        WString sender;
        WString text;
    };
    void ShowEntry();

    float m_clock = 0.0f;
    bool m_typing = false;
    bool m_canShow = true;
    int32_t m_showDelay = 0;
    WString m_entry;
    // A ring: m_head is the oldest line, m_count lines follow it.
    Array<Line> m_lines;
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    float m_lastDropWarning = -1.0f;
};

}  // namespace Yx
