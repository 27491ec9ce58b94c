/*
 * Checks which buttons and which escape answer a flag word gives, and what a box does when it
 * cannot be shown. The first test runs flag words through the two lookups. The fixture tests
 * install a handler with their options, raise a box through Trace or by a direct call, and compare
 * the answer and the line printed on standard output. The handler is shared by the whole process,
 * so the fixture puts back the one it found.
 */
#include "platform/window/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Yx {
namespace {

TEST(MessageBoxButtons, GroupsGiveTheirButtonsAndEscapeAnswer) {
    struct Case {
        uint32_t flags;
        std::vector<int> ids;
        int escape;
    };
    const Case cases[] = {
        {kBoxOk, {kBoxIdOk}, kBoxIdOk},
        // The "second chance" box: OK/Cancel with a stop icon.
        {kBoxOkCancel | kBoxIconStop, {kBoxIdOk, kBoxIdCancel}, kBoxIdCancel},
        {kBoxAbortRetryIgnore, {kBoxIdAbort, kBoxIdRetry, kBoxIdIgnore}, kBoxIdAbort},
        {kBoxYesNoCancel, {kBoxIdYes, kBoxIdNo, kBoxIdCancel}, kBoxIdCancel},
        {kBoxYesNo | kBoxIconQuestion, {kBoxIdYes, kBoxIdNo}, kBoxIdNo},
        {kBoxRetryCancel, {kBoxIdRetry, kBoxIdCancel}, kBoxIdCancel},
        // Groups the box does not know fall back to OK.
        {0xF, {kBoxIdOk}, kBoxIdOk},
    };
    for (const Case& c : cases) {
        MessageBoxButton buttons[kMaxMessageBoxButtons];
        int count = MessageBoxButtons(c.flags, buttons);
        // Only the first count entries are filled in; copying their ids into a vector lets one
        // comparison check both their number and their order.
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(buttons[i].id);
        EXPECT_EQ(ids, c.ids) << "flags " << c.flags;
        EXPECT_EQ(MessageBoxEscapeId(c.flags), c.escape) << "flags " << c.flags;
    }
}

class MessageBoxTest : public testing::Test {
protected:
    void TearDown() override { Trace::SetMessageBoxHandler(m_previous); }

    void Install(const MessageBoxOptions& options) {
        Trace::MessageBoxHandler previous = InstallMessageBoxHandler(options);
        // Only the first install returns the handler from outside the test; a second would return
        // the one this test put in, and TearDown would then leave that in place.
        if (!m_installed)
            m_previous = previous;
        m_installed = true;
    }

    Trace::MessageBoxHandler m_previous = nullptr;
    bool m_installed = false;
};

TEST_F(MessageBoxTest, HeadlessBoxIsPrintedAndAnswersTheDefault) {
    int borrowed = 0;
    // The lambdas below have no captures, so they reach the local counter through a static
    // pointer, which is set anew on each run.
    static int* s_borrowed;
    s_borrowed = &borrowed;
    MessageBoxOptions options;
    options.defaultAnswer = kBoxIdCancel;
    // Both hooks count upwards, so an acquire followed by a release would leave 2 and not cancel
    // out to 0.
    options.acquireDevice = [] { ++*s_borrowed; };
    options.releaseDevice = [] { ++*s_borrowed; };
    Install(options);
    testing::internal::CaptureStdout();
    int answer = Trace::MessageBox(Trace::kBoxError, "Disk cannot be read.", "Error", kBoxOkCancel);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(answer, kBoxIdCancel);
    EXPECT_EQ(printed, "CONSOLE APP MSG BOX: Error: Disk cannot be read.\n");
    // No box on the display, so the device stays where it is.
    EXPECT_EQ(borrowed, 0);
}

TEST_F(MessageBoxTest, ConsoleModeAndOtherThreadsAnswerTheDefaultZero) {
    MessageBoxOptions options;
    options.console = true;
    Install(options);
    testing::internal::CaptureStdout();
    int fromMain = Trace::MessageBox(Trace::kBoxFatal, "text", nullptr, kBoxOk);
    // Starts at -1 so that the expected 0 can only come from the call on the worker.
    int fromWorker = -1;
    std::thread worker([&] { fromWorker = ShowWindowMessageBox(Trace::kBoxInfo, nullptr, "Caption", kBoxYesNo); });
    worker.join();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fromMain, 0);
    EXPECT_EQ(fromWorker, 0);
    // A null caption or text prints as an empty string: the first line has nothing before its
    // second colon, the last nothing after it.
    EXPECT_EQ(printed, "CONSOLE APP MSG BOX: : text\nCONSOLE APP MSG BOX: Caption: \n");
}

}  // namespace
}  // namespace Yx
