/*
 * Runs googletest with an assert hook installed, and redirects failed asserts, trace lines and
 * message boxes into capture objects for as long as those live. Assert and box captures nest: each
 * keeps the one it replaced and puts it back at its end, so they must be destroyed in the reverse
 * order of their creation. Assert and trace captures lock their data; box captures do not and
 * belong to one thread.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "core/assert.h"
#include "core/trace.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

std::atomic<AssertCapture*> g_capture{nullptr};

// In tests an assert fails the test (or is counted by an AssertCapture) and
// the code under test goes on.
bool TestAssertHook(const char* expression, const char* message, const char* file, int line) {
    if (AssertCapture* capture = g_capture.load()) {
        capture->Record(expression);
        return false;
    }
    // Reported at the place of the assert, and non-fatal, so the calling code can continue.
    ADD_FAILURE_AT(file, line) << "assertion failed: " << expression
                               << (message ? std::string(" - ") + message : std::string());
    return false;
}

}  // namespace

// m_previous is the last member declared, so the mutex, count and text exist before the exchange
// lets other threads find this capture.
AssertCapture::AssertCapture() : m_previous(g_capture.exchange(this)) {}

AssertCapture::~AssertCapture() { g_capture.store(m_previous); }

int AssertCapture::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::string AssertCapture::LastExpression() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

void AssertCapture::Record(const char* expression) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    m_last = expression;
}

TraceCapture::TraceCapture(bool quiet) : m_quiet(quiet) {
    if (m_quiet)
        Trace::SetDebugOutput(false);
    Trace::AddListener(&TraceCapture::OnLine, this);
}

TraceCapture::~TraceCapture() {
    Trace::RemoveListener(&TraceCapture::OnLine, this);
    if (m_quiet)
        Trace::SetDebugOutput(true);
}

void TraceCapture::OnLine(void* context, int tag, int level, const char* text) {
    auto* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_lines.push_back({tag, level, text});
}

// A copy made under the lock, so a caller can walk it while other threads still add lines.
std::vector<TraceLine> TraceCapture::Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

int TraceCapture::ErrorCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const TraceLine& line : m_lines)
        n += line.level == TL_Error;
    return n;
}

bool TraceCapture::Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const TraceLine& line : m_lines)
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

namespace {
MessageBoxCapture* g_boxCapture = nullptr;
}  // namespace

// m_outer reads g_boxCapture before the body replaces it.
MessageBoxCapture::MessageBoxCapture()
    : m_outer(g_boxCapture), m_previous(Trace::SetMessageBoxHandler(&MessageBoxCapture::OnBox)) {
    g_boxCapture = this;
}

MessageBoxCapture::~MessageBoxCapture() {
    Trace::SetMessageBoxHandler(m_previous);
    g_boxCapture = m_outer;
}

int MessageBoxCapture::OnBox(int, const char* text, const char*, uint32_t) {
    // A null text is kept as an empty one, so each box shown under a capture has its entry.
    if (g_boxCapture != nullptr)
        g_boxCapture->m_texts.push_back(text != nullptr ? text : "");
    return Trace::kBoxResultOk;
}

}  // namespace Yx::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Yx::SetAssertHook(&Yx::test::TestAssertHook);
    return RUN_ALL_TESTS();
}
