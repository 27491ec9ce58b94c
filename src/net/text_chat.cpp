/*
 * Collects the local player's typed characters into one entry line and moves received lines
 * through a ring to the display. OnChar edits the entry and ends it through Close, which sends it
 * when asked, then clears it. OnMessage queues a line, and Update, run once a frame, offers the
 * oldest. The single TextChat and the two slots are file-level pointers, so each use checks for
 * null first.
 */
#include "net/text_chat.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

TextChat* g_chat = nullptr;
TextChatDisplay* g_display = nullptr;
TextChatMessageFactory g_messageFactory = nullptr;

constexpr char16_t kEnter = 13;
constexpr char16_t kEscape = 27;
constexpr char16_t kBackspace = 8;

// A call with arguments does nothing. Both returns tell Lua that no results were pushed.
int OnFlashConsumedChatMessage(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (g_chat != nullptr)
        g_chat->OnConsumed();
    return 0;
}

}  // namespace

YX_SEAM("SetTextChatDisplay", "net", g_display != nullptr);
YX_SEAM("SetTextChatMessageFactory", "net", g_messageFactory != nullptr);
YX_SCRIPT_FUNCTION(hud, "OnFlashConsumedChatMessage", OnFlashConsumedChatMessage)

TextChatDisplay* SetTextChatDisplay(TextChatDisplay* display) {
    TextChatDisplay* previous = g_display;
    g_display = display;
    return previous;
}

TextChatMessageFactory SetTextChatMessageFactory(TextChatMessageFactory factory) {
    const TextChatMessageFactory previous = g_messageFactory;
    g_messageFactory = factory;
    return previous;
}

TextChat* TextChat::Create() {
    if (g_chat == nullptr)
        g_chat = new TextChat;
    return g_chat;
}

TextChat* TextChat::Get() { return g_chat; }

void TextChat::Free() {
    delete g_chat;
    g_chat = nullptr;
}

void TextChat::Open() {
    m_typing = true;
    if (g_display != nullptr)
        g_display->SetTextChatMode(true);
}

void TextChat::OnChar(uint32_t code) {
    if (!m_typing)
        return;
    if (code == kEnter) {
        Close(true);
        return;
    }
    if (code == kEscape) {
        Close(false);
        return;
    }
    if (code == kBackspace) {
        if (!m_entry.IsEmpty()) {
            // The empty check above keeps the length passed here from becoming -1.
            WString shorter(m_entry.CStr(), int(m_entry.Length() - 1));
            m_entry = shorter;
        }
    } else if (m_entry.Length() + 1 < kMaxChars && code != 0 && code <= 0xFFFF) {
        // With kMaxChars at 200, the last append happens at length 198, giving 199 characters plus
        // the terminator. Codes above 0xFFFF are ignored because the cast would cut them.
        m_entry.AppendChar(char16_t(code));
    }
    ShowEntry();
}

void TextChat::Close(bool send) {
    if (!m_typing)
        return;
    // Must run before the Clear below, because Send reads m_entry.
    if (send)
        Send();
    m_typing = false;
    m_entry.Clear();
    if (g_display != nullptr)
        g_display->SetTextChatMode(false);
    ShowEntry();
}

void TextChat::Send() {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr || m_entry.IsEmpty() || g_messageFactory == nullptr)
        return;
    if (NetMessage* message = g_messageFactory(m_entry, session->LocalPlayerIndex()))
        session->SendMessage(message);
}

void TextChat::ShowEntry() {
    if (g_display != nullptr)
        g_display->SetLocalTextChatMessage(m_entry);
}

void TextChat::OnMessage(int32_t sender, const WString& text) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr || sender < 0 || text.Length() + 1 > kMaxChars)
        return;
    const WString& name = session->Setup().GetPlayerName(sender);
    if (name.IsEmpty())
        return;
    if (m_count == kMaxQueued) {
        // A flood: the oldest line goes, with one warning a second at most.
        if (m_lastDropWarning < 0.0f || m_clock - m_lastDropWarning >= 1.0f) {
            Trace::Printf(TT_Net, TL_Warning, "TextChat: %u lines wait; the oldest is dropped", kMaxQueued);
            m_lastDropWarning = m_clock;
        }
        // Example: head 63 and count 64 become head 0 and count 63, so the new line lands in slot
        // 63, the one just freed.
        m_head = (m_head + 1) % m_lines.Count();
        --m_count;
    } else if (m_count + 1 >= m_lines.Count() && m_lines.Count() < kMaxQueued) {
        const uint32_t capacity = m_lines.IsEmpty() ? kFirstCapacity : m_lines.Count() * 2;
        Array<Line> grown;
        grown.Resize(capacity > kMaxQueued ? kMaxQueued : capacity);
        // Unrolls the ring so the oldest line lands in slot 0. With no capacity yet m_count is 0,
        // so the modulo by zero is never reached.
        for (uint32_t i = 0; i < m_count; ++i)
            grown[i] = m_lines[(m_head + i) % m_lines.Count()];
        m_lines = grown;
        m_head = 0;
    }
    Line& line = m_lines[(m_head + m_count) % m_lines.Count()];
    line.sender = name;
    line.text = text;
    ++m_count;
}

void TextChat::Update(float frameTime) {
    if (frameTime > 0.0f)
        m_clock += frameTime;
    // The delay is set to 30 after a line is taken, so without OnConsumed the next one is offered
    // 30 updates later.
    if (!m_canShow && --m_showDelay <= 0)
        m_canShow = true;
    if (m_count == 0 || !m_canShow || g_display == nullptr)
        return;
    const Line& oldest = m_lines[m_head];
    // A refused line stays at the head and is offered again at the next update.
    if (!g_display->AddTextChatMessage(oldest.sender, oldest.text))
        return;
    // Empties the slot only after the display call, since oldest refers to it.
    m_lines[m_head] = Line();
    m_head = (m_head + 1) % m_lines.Count();
    --m_count;
    m_canShow = false;
    m_showDelay = kShowFrames;
}

}  // namespace Yx
