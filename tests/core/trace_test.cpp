#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/assert.h"
#include "core/trace.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class TraceTest : public testing::Test {
protected:
    void TearDown() override { Trace::InitTags(); }
    test::TraceCapture m_capture;
};

TEST_F(TraceTest, TagLevelsFilterLines) {
    struct Case {
        int tagLevel;
        int lineLevel;
        bool kept;
    };
    const Case cases[] = {
        {TL_Error, TL_Error, true},         {TL_Error, TL_Warning, false}, {TL_Warning, TL_Warning, true},
        {TL_Warning, TL_Info, false},       {TL_Default, TL_Info, true},   {TL_Default, TL_Spam, false},
        {TL_ToolsSpam, TL_ToolsSpam, true},
    };
    for (const Case& c : cases) {
        test::TraceCapture lines;
        TraceTag::SetLevel(TT_Camera, c.tagLevel);
        Trace::Printf(TT_Camera, c.lineLevel, "line %d", c.lineLevel);
        EXPECT_EQ(lines.Lines().size(), c.kept ? 1u : 0u) << c.tagLevel << " " << c.lineLevel;
        EXPECT_EQ(Trace::IsEnabled(TT_Camera, c.lineLevel), c.kept);
    }
    // Other tags keep the default.
    EXPECT_EQ(TraceTag::GetLevel(TT_Physics), TL_Default);
    TraceTag::SetLevel(TT_All, TL_Spam);
    EXPECT_EQ(TraceTag::GetLevel(TT_Physics), TL_Spam);
    EXPECT_EQ(TraceTag::GetLevel(TT_MSUserResearch), TL_Spam);
}

TEST_F(TraceTest, ListenersReceiveTagLevelAndText) {
    const char* format = "peer %d lost after %I64u ticks";  // the data's MSVC spelling
    Trace::Printf(TT_Net, TL_Warning, format, 3, 5000000000ull);
    const auto lines = m_capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, TT_Net);
    EXPECT_EQ(lines[0].level, TL_Warning);
    EXPECT_EQ(lines[0].text, "peer 3 lost after 5000000000 ticks");
}

TEST_F(TraceTest, AddAndRemoveListeners) {
    int calls = 0;
    Trace::Listener count = [](void* ctx, int, int, const char*) { ++*static_cast<int*>(ctx); };
    EXPECT_TRUE(Trace::AddListener(count, &calls));
    EXPECT_FALSE(Trace::AddListener(count, &calls));  // already listed
    Trace::Printf(TT_Default, TL_Info, "one");
    EXPECT_TRUE(Trace::RemoveListener(count, &calls));
    EXPECT_FALSE(Trace::RemoveListener(count, &calls));
    Trace::Printf(TT_Default, TL_Info, "two");
    EXPECT_EQ(calls, 1);

    // The list is bounded (the capture in the fixture holds one entry).
    std::vector<int> contexts(Trace::kMaxListeners);
    int added = 0;
    for (int& ctx : contexts)
        added += Trace::AddListener(count, &ctx);
    EXPECT_EQ(added, Trace::kMaxListeners - 1);
    for (int& ctx : contexts)
        Trace::RemoveListener(count, &ctx);
}

// Listeners that remove themselves or each other while a line is printed.
TEST_F(TraceTest, RemovalDuringALineSkipsNoOtherListener) {
    struct Listener {
        int lines = 0;
        Listener* removes = nullptr;  // on its first line
    };
    static const Trace::Listener kHear = [](void* ctx, int, int, const char*) {
        auto* self = static_cast<Listener*>(ctx);
        if (self->lines++ == 0 && self->removes) {
            EXPECT_TRUE(Trace::RemoveListener(kHear, self->removes));
        }
    };
    Listener quitter, bystander, victim, killer;
    quitter.removes = &quitter;
    killer.removes = &victim;
    for (Listener* l : {&quitter, &bystander, &killer, &victim})
        ASSERT_TRUE(Trace::AddListener(kHear, l));
    Trace::Printf(TT_Default, TL_Info, "first");
    Trace::Printf(TT_Default, TL_Info, "second");
    EXPECT_EQ(quitter.lines, 1);
    EXPECT_EQ(bystander.lines, 2);  // listed right after the one that left
    EXPECT_EQ(killer.lines, 2);
    EXPECT_EQ(victim.lines, 0);  // removed before the line reached it
    EXPECT_EQ(m_capture.Lines().size(), 2u);
    EXPECT_FALSE(Trace::RemoveListener(kHear, &quitter));
    EXPECT_TRUE(Trace::RemoveListener(kHear, &bystander));
    EXPECT_TRUE(Trace::RemoveListener(kHear, &killer));
    // The holes are closed: the list takes its full count again.
    std::vector<Listener> more(Trace::kMaxListeners - 1);
    for (Listener& l : more)
        EXPECT_TRUE(Trace::AddListener(kHear, &l));
    for (Listener& l : more)
        Trace::RemoveListener(kHear, &l);
}

TEST_F(TraceTest, LongLinesAreCut) {
    const std::string big(5000, 'x');
    Trace::Printf(TT_Default, TL_Info, "%s", big.c_str());
    const auto lines = m_capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), size_t(Trace::kMaxLine - 1));
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 3), "...");
}

TEST_F(TraceTest, BadLevelsAndTagsAreReported) {
    TraceTag::SetLevel(TT_Camera, 9);
    TraceTag::SetLevel(99, TL_Info);
    EXPECT_EQ(TraceTag::GetLevel(TT_Camera), TL_Default);
    EXPECT_EQ(m_capture.ErrorCount(), 2);
    // An unknown tag still lets errors through.
    Trace::Printf(77, TL_Error, "still seen");
    Trace::Printf(77, TL_Info, "dropped");
    EXPECT_EQ(m_capture.ErrorCount(), 3);
    EXPECT_FALSE(m_capture.Contains("dropped"));
}

TEST_F(TraceTest, MessageBoxAndFatalErrorSlots) {
    EXPECT_EQ(Trace::MessageBox(Trace::kBoxError, "text", "caption", 0), Trace::kBoxResultOk);
    auto handler = [](int kind, const char* text, const char* caption, uint32_t flags) {
        return kind * 100 + int(flags) + (std::string(text) == "t" && std::string(caption) == "c");
    };
    Trace::MessageBoxHandler previous = Trace::SetMessageBoxHandler(handler);
    EXPECT_EQ(Trace::MessageBox(2, "t", "c", 7), 208);
    EXPECT_EQ(Trace::SetMessageBoxHandler(previous), handler);

    // Parsers swap in a throwing callback; the text is its third argument.
    auto throwing = [](const char*, int, const char* text) { throw std::runtime_error(text); };
    Trace::FatalErrorCallback old = Trace::SetFatalErrorCallback(throwing);
    try {
        Trace::FatalError("file.cpp", 12, "bad record %d", 4);
        ADD_FAILURE() << "FatalError returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad record 4");
    }
    Trace::SetFatalErrorCallback(old);
    EXPECT_TRUE(m_capture.Contains("file.cpp(12): fatal error: bad record 4"));
}

TEST_F(TraceTest, ContextTextsAreCappedAndPoppedNotBelowZero) {
    char buffers[6][kContextTextSize];
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(PushContextText(buffers[i], "Construct %d", i), buffers[i]);
    EXPECT_EQ(ContextTextCount(), 6);
    for (int i = 0; i < kMaxContextTexts; ++i)
        EXPECT_STREQ(ContextText(i), ("Construct " + std::to_string(i)).c_str());
    EXPECT_EQ(ContextText(kMaxContextTexts), nullptr);
    // Pops of the deeper, unkept contexts leave the kept ones in place.
    PopContextText();
    PopContextText();
    EXPECT_STREQ(ContextText(3), "Construct 3");
    for (int i = 0; i < 6; ++i)
        PopContextText();
    EXPECT_EQ(ContextTextCount(), 0);

    const std::string longName(300, 'n');
    char buffer[kContextTextSize];
    PushContextText(buffer, "Construct %s", longName.c_str());
    EXPECT_EQ(std::string(buffer).size(), size_t(kContextTextSize - 1));
    PopContextText();
}

TEST_F(TraceTest, LogFileGetsLinesWithContextsUntilShutdown) {
    const std::string path = testing::TempDir() + "yx_trace_test.log";
    std::remove(path.c_str());
    ASSERT_TRUE(Trace::OpenLogFile(path.c_str()));
    {
        ScopedContextText outer("Construct %s (%s)", "Mech", "Data/Mech.proto");
        ScopedContextText inner("Component %d", 2);
        Trace::Printf(TT_Object, TL_Error, "missing key");
    }
    Trace::Printf(TT_Object, TL_Info, "plain");
    Trace::Shutdown();
    Trace::Printf(TT_Object, TL_Info, "after shut-down");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "Error: missing key [in Construct Mech (Data/Mech.proto) / Component 2]\nplain\n");
    std::remove(path.c_str());
}

TEST(Assert, HookSeesExpressionAndMessage) {
    static std::string seen;
    AssertHook previous = SetAssertHook([](const char* expression, const char* message, const char*, int) {
        seen = std::string(expression) + "|" + (message ? message : "");
        return false;
    });
    int value = 3;
    YX_ASSERT_MSG(value == 4, "value must be four");
    SetAssertHook(previous);
    if (YX_ASSERTS_ENABLED) {
        EXPECT_EQ(seen, "value == 4|value must be four");
    }
}

TEST(TraceConcurrency, LinesFromFourThreadsAllArrive) {
    test::TraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                Trace::Printf(TT_Sim, TL_Info, "thread %d line %d", t, i);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(capture.Lines().size(), 800u);
}

}  // namespace
}  // namespace Yx
