/*
 * Drives the text chat through its public calls and checks what reaches the display, the message
 * factory and the queue. The fixture installs a session, a display and a factory before it creates
 * the chat, and keeps the previous ones to put back. Typed characters go through OnChar into the
 * display's entry text and, on Enter, to RecordLine, which writes to g_sent. Incoming lines go
 * through OnMessage into a queue, which Update passes on to the display one line at a time.
 */
#include "net/text_chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/current_session.h"
#include "net/session_double.h"
#include "net/trace_warnings.h"
#include "support/test_support.h"

namespace Yx {
namespace {

WString Wide(const std::string& text) {
    WString wide;
    wide.AppendUtf8(text.c_str());
    return wide;
}

// A HUD that records what it is shown and takes every line while open.
class RecordingDisplay : public TextChatDisplay {
public:
    void SetTextChatMode(bool on) override { modes.push_back(on); }
    void SetLocalTextChatMessage(const WString& text) override { entry = text.ToUtf8().CStr(); }
    bool AddTextChatMessage(const WString& sender, const WString& text) override {
        if (!accepts)
            return false;
        shown.push_back(std::string(sender.ToUtf8().CStr()) + ": " + text.ToUtf8().CStr());
        return true;
    }
    std::vector<bool> modes;
    std::string entry;
    std::vector<std::string> shown;
    // Clearing this makes AddTextChatMessage refuse and record nothing, which is how a test acts
    // out a HUD that cannot take a line yet.
    bool accepts = true;
};

// Global because RecordLine is a plain function with no fixture to write to; SetUp empties it for
// each test.
std::vector<std::pair<int32_t, std::string>> g_sent;

NetMessage* RecordLine(const WString& text, int32_t local) {
    g_sent.emplace_back(local, text.ToUtf8().CStr());
    return nullptr;
}

class TextChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Player numbers follow this order: Ann is 0, Bob is 1, and 2 has an empty name, whose
        // lines the chat drops.
        for (const char* name : {"Ann", "Bob", ""}) {
            PlayerSetupData player;
            player.kind = kST_Human;
            player.name = Wide(name);
            session.Setup().AppendPlayer(player);
        }
        m_previousSession = SetCurrentGameSession(&session);
        m_previousDisplay = SetTextChatDisplay(&display);
        m_previousFactory = SetTextChatMessageFactory(RecordLine);
        g_sent.clear();
        chat = TextChat::Create();
    }
    void TearDown() override {
        // The chat goes first, while the session, display and factory it was created under are
        // still installed.
        TextChat::Free();
        SetCurrentGameSession(m_previousSession);
        SetTextChatDisplay(m_previousDisplay);
        SetTextChatMessageFactory(m_previousFactory);
    }

    test::SessionDouble session{3};
    RecordingDisplay display;
    TextChat* chat = nullptr;

private:
    GameSession* m_previousSession = nullptr;
    TextChatDisplay* m_previousDisplay = nullptr;
    TextChatMessageFactory m_previousFactory = nullptr;
};

TEST_F(TextChatTest, TheTypedLineIsEditedShownAndSentOnEnter) {
    chat->OnChar('x');  // ignored while closed
    chat->Open();
    for (uint32_t code : {uint32_t('h'), uint32_t('i'), uint32_t('!'), 8u})
        chat->OnChar(code);
    EXPECT_EQ(display.entry, "hi");
    chat->OnChar(13);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::pair<int32_t, std::string>(0, "hi")));
    EXPECT_FALSE(chat->IsTyping());
    EXPECT_EQ(display.entry, "");
    EXPECT_EQ(display.modes, (std::vector<bool>{true, false}));

    chat->Open();
    chat->OnChar(8);  // Backspace on nothing
    for (int i = 0; i < 250; ++i)
        chat->OnChar('a');
    EXPECT_EQ(chat->Entry().Length(), TextChat::kMaxChars - 1);
    chat->OnChar(27);
    EXPECT_EQ(g_sent.size(), 1u);  // Escape sends nothing
}

TEST_F(TextChatTest, LinesAreShownInArrivalOrderOnePerConsumptionOrThirtyFrames) {
    chat->OnMessage(1, Wide("first"));
    EXPECT_EQ(chat->QueueCapacity(), TextChat::kFirstCapacity);
    for (int i = 2; i <= 32; ++i)
        chat->OnMessage(0, Wide("line " + std::to_string(i)));
    // Nothing has been shown yet, so all 32 lines are held, and the queue has already grown to 64
    // places.
    EXPECT_EQ(chat->QueueCapacity(), 64u);
    EXPECT_EQ(chat->QueuedCount(), 32u);
    // Dropped: no name, a negative sender, an over-long text.
    chat->OnMessage(2, Wide("nameless"));
    chat->OnMessage(-1, Wide("nobody"));
    chat->OnMessage(1, Wide(std::string(200, 'x')));
    EXPECT_EQ(chat->QueuedCount(), 32u);

    chat->Update(0.1f);
    ASSERT_EQ(display.shown.size(), 1u);
    EXPECT_EQ(display.shown[0], "Bob: first");
    // The first line went out on the frame before, so these 29 frames must show nothing; the next
    // one makes 30.
    for (int frame = 1; frame < 30; ++frame)
        chat->Update(0.1f);
    EXPECT_EQ(display.shown.size(), 1u);
    chat->Update(0.1f);  // the 30th frame after
    ASSERT_EQ(display.shown.size(), 2u);
    EXPECT_EQ(display.shown[1], "Ann: line 2");
    chat->OnConsumed();
    chat->Update(0.1f);
    ASSERT_EQ(display.shown.size(), 3u);
    EXPECT_EQ(display.shown[2], "Ann: line 3");

    // A HUD that refuses keeps the line for the next frame.
    display.accepts = false;
    chat->OnConsumed();
    chat->Update(0.1f);
    display.accepts = true;
    chat->Update(0.1f);
    EXPECT_EQ(display.shown.back(), "Ann: line 4");
}

TEST_F(TextChatTest, AFloodStopsAtSixtyFourWithTheOldestDropped) {
    test::TraceCapture capture;
    // No Update runs between the arrivals, so 100 - 64 = 36 lines are dropped, 0 to 35, and 36 is
    // the first one shown.
    for (int i = 0; i < 100; ++i)
        chat->OnMessage(0, Wide(std::to_string(i)));
    EXPECT_EQ(chat->QueuedCount(), TextChat::kMaxQueued);
    EXPECT_EQ(test::CountWarnings(capture), 1);  // one a second at most
    // 1.5 seconds gets past the one-second limit on warnings, and the frame takes one line out. A
    // drop after this would be warned about again, so an unchanged count shows that the late line
    // fitted.
    chat->Update(1.5f);
    EXPECT_EQ(display.shown.front(), "Ann: 36");
    chat->OnMessage(1, Wide("late"));
    EXPECT_EQ(test::CountWarnings(capture), 1);  // the ring had room again
}

}  // namespace
}  // namespace Yx
