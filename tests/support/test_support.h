// Helpers shared by every test executable (built into yx_test_main).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Yx::test {

// While one is alive, failed YX_ASSERTs are counted here instead of failing
// the running test. Without one, a failed assert records a test failure and
// the code goes on (the hook answers "do not stop").
class AssertCapture {
public:
    AssertCapture();
    ~AssertCapture();
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    int Count() const;
    std::string LastExpression() const;

    // Called by the test hook.
    void Record(const char* expression);

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    std::string m_last;
    AssertCapture* m_previous;
};

// Records the texts of the message boxes shown while alive, on the main
// thread, answering each with OK.
class MessageBoxCapture {
public:
    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    static int OnBox(int kind, const char* text, const char* caption, uint32_t flags);

    std::vector<std::string> m_texts;
    MessageBoxCapture* m_outer;
    int (*m_previous)(int, const char*, const char*, uint32_t);
};

struct TraceLine {
    int tag;
    int level;
    std::string text;
};

// Collects every trace line while alive, from any thread. Quiet by default:
// lines then do not reach stderr.
class TraceCapture {
public:
    explicit TraceCapture(bool quiet = true);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceLine> Lines() const;
    // Lines at TL_Error.
    int ErrorCount() const;
    // True when some line contains text.
    bool Contains(const std::string& text) const;

private:
    static void OnLine(void* context, int tag, int level, const char* text);

    mutable std::mutex m_mutex;
    std::vector<TraceLine> m_lines;
    bool m_quiet;
};

}  // namespace Yx::test
