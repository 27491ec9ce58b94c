/*
 * Turns script text into a list of steps and plays it from a per-frame call: OnFrame hands the
 * current step to Advance, moves on as long as steps report they are done, and leaves the frame at
 * the first that must wait. Log lines come in through Listen, perhaps on another thread, and queue
 * under a mutex until a wait step consumes them; keys, pictures and console lines go out through
 * the Host. Finish records the result and closes the game, and Settle, called after the close,
 * credits steps the closing cut short.
 */
#include "main/test_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "app/debug_console.h"
#include "core/trace.h"
#include "platform/flash/kit_text.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"

namespace Yx::test_script {

namespace {

constexpr uint64_t kDefaultHold = 3;
// A picture is the third frame presented from its step on (see kShot).
constexpr uint32_t kShotRounds = 3;
// The script's own lines never satisfy its waits.
constexpr const char* kOwnPrefix = "Test switch:";

// Twelve characters at most keep the value far below the 64-bit limit, so strtoull cannot
// overflow. It stops at the first non-digit, so "12x" leaves end on 'x' and is refused. A leading
// '-' needs its own test because strtoull would accept "-5" and wrap it to a huge number.
bool ParseCount(const std::string& word, uint64_t& value) {
    if (word.empty() || word.size() > 12)
        return false;
    char* end = nullptr;
    value = std::strtoull(word.c_str(), &end, 10);
    return *end == '\0' && word[0] != '-';
}

}  // namespace

// Appends to steps without clearing it; after a failure the steps read before the bad line are
// still there.
bool Parse(const std::string& text, std::vector<Step>& steps, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the script file.
        ++number;
        // '\r' counts as blank because getline removes only the '\n' of a CRLF ending.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        const size_t last = line.find_last_not_of(" \t\r");
        line = line.substr(first, last - first + 1);
        const size_t space = line.find_first_of(" \t");
        const std::string verb = line.substr(0, space);
        // The line is already trimmed, so a blank found here has text after it and the inner
        // search cannot fail. Blanks inside the text stay: "wait  a  b" gives "a  b".
        const std::string rest = space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
        std::istringstream words(rest);
        std::string a;
        std::string b;
        words >> a >> b;
        Step step;
        step.line = number;
        bool ok = true;
        if (verb == "wait" || verb == "shown" || verb == "shot" || verb == "console") {
            step.kind = verb == "wait"    ? Step::Kind::kWait
                        : verb == "shown" ? Step::Kind::kShown
                        : verb == "shot"  ? Step::Kind::kShot
                                          : Step::Kind::kConsole;
            step.text = rest;
            ok = !rest.empty();
        } else if (verb == "timeout" || verb == "frames") {
            step.kind = verb == "timeout" ? Step::Kind::kTimeout : Step::Kind::kFrames;
            // "frames 0" is accepted and is done in the frame it begins; a timeout must be at
            // least 1.
            ok = ParseCount(a, step.number) && b.empty() && (step.number > 0 || verb == "frames");
        } else if (verb == "press" || verb == "down" || verb == "up") {
            step.kind = verb == "press" ? Step::Kind::kPress : verb == "down" ? Step::Kind::kDown : Step::Kind::kUp;
            step.hold = kDefaultHold;
            ok = ParseCount(a, step.number) && step.number > 0 && step.number <= 0xFF;
            // Only press takes a second number, so "down 28 5" is refused. A hold of 0 is refused
            // too: Advance would post the key's down and up in the same frame.
            if (ok && !b.empty())
                ok = verb == "press" && ParseCount(b, step.hold) && step.hold > 0;
        } else {
            error = "line " + std::to_string(number) + ": unknown step '" + verb + "'";
            return false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": '" + line + "' has a missing or wrong value";
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

bool Host::Console(const std::string& line) {
    DebugConsole* console = DebugConsole::Current();
    if (console == nullptr)
        return false;
    // True means the line was handed over, not that the command worked.
    console->SubmitCommand(line.c_str(), false);
    return true;
}

bool Host::Shows(const std::string& text) {
    FlashManager* flash = FlashManager::Get();
    flashkit::KitString16 wanted;
    if (flash == nullptr || !flashkit::Utf8To16(text, wanted))
        return false;
    const std::u16string_view needle = wanted.View();
    for (const FlashMovieInstance* movie : flash->ActiveMovies()) {
        const flashkit::MovieView* view = movie != nullptr && movie->IsVisible() ? movie->View() : nullptr;
        if (view != nullptr && view->DrawsText(needle))
            return true;
    }
    return false;
}

// The listener is added in the body, when the lock and the line list already exist, since another
// thread may log at once. It is registered by address, and host is kept by reference, so host must
// outlive the runner.
Runner::Runner(std::vector<Step> steps, Host& host) : m_steps(std::move(steps)), m_host(host) {
    Trace::AddListener(&Listen, this);
}

Runner::~Runner() { Trace::RemoveListener(&Listen, this); }

void Runner::Listen(void* context, int, int, const char* text) {
    // Without this test, "console quit" would log its own text and so satisfy a following "wait
    // quit".
    if (text == nullptr || std::strncmp(text, kOwnPrefix, std::strlen(kOwnPrefix)) == 0)
        return;
    auto* runner = static_cast<Runner*>(context);
    std::lock_guard<std::mutex> lock(runner->m_linesLock);
    runner->m_lines.emplace_back(text);
}

// Matches text anywhere in a line and drops that line with all before it. With A, B, C queued, a
// wait for B leaves only C, so a later wait for A needs A logged again. With no match, nothing is
// dropped.
bool Runner::SeenSinceLastWait(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_linesLock);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].find(text) == std::string::npos)
            continue;
        // Lines after the match stay for the next wait.
        m_lines.erase(m_lines.begin(), m_lines.begin() + ptrdiff_t(i) + 1);
        return true;
    }
    return false;
}

void Runner::OnFrame() {
    ++m_frame;
    // Several steps may finish in one frame, such as a timeout, a down and a console line in a
    // row.
    while (!m_ended && m_next < m_steps.size()) {
        const Step& step = m_steps[m_next];
        if (!m_stepBegun) {
            m_stepBegun = true;
            m_stepStart = m_frame;
        }
        if (!Advance(step))
            return;
        m_stepBegun = false;
        ++m_next;
    }
    // Reached with m_ended unset only when the last step is done, so Finish runs once. An empty
    // script ends on the first frame.
    if (!m_ended)
        Finish(false);
}

bool Runner::Advance(const Step& step) {
    // Zero in the frame a step begins: "frames 3" begun in frame 10 is done in frame 13, where the
    // next step begins.
    const uint64_t elapsed = m_frame - m_stepStart;
    switch (step.kind) {
        case Step::Kind::kTimeout:
            m_timeout = step.number;
            return true;
        case Step::Kind::kWait:
            if (SeenSinceLastWait(step.text)) {
                Trace::Printf(TT_Default, TL_Info, "Test switch: script line %u: seen after %llu frames", step.line,
                              (unsigned long long)elapsed);
                return true;
            }
            // Tested after the search, so a line that arrives in the last allowed frame still
            // counts.
            if (elapsed >= m_timeout) {
                Trace::Printf(TT_Default, TL_Error, "Test switch: script line %u: \"%s\" not logged in %llu frames",
                              step.line, step.text.c_str(), (unsigned long long)m_timeout);
                Finish(true);
            }
            return false;
        case Step::Kind::kShown:
            if (m_host.Shows(step.text)) {
                Trace::Printf(TT_Default, TL_Info, "Test switch: script line %u: shown after %llu frames", step.line,
                              (unsigned long long)elapsed);
                return true;
            }
            if (elapsed >= m_timeout) {
                Trace::Printf(TT_Default, TL_Error, "Test switch: script line %u: \"%s\" not shown in %llu frames",
                              step.line, step.text.c_str(), (unsigned long long)m_timeout);
                Finish(true);
            }
            return false;
        case Step::Kind::kFrames:
            return elapsed >= step.number;
        case Step::Kind::kPress:
            // With a hold of 3 the key goes down at elapsed 0 and up at elapsed 3.
            if (elapsed == 0)
                m_host.PostKey(uint32_t(step.number), true);
            if (elapsed < step.hold)
                return false;
            m_host.PostKey(uint32_t(step.number), false);
            return true;
        case Step::Kind::kDown:
        case Step::Kind::kUp:
            m_host.PostKey(uint32_t(step.number), step.kind == Step::Kind::kDown);
            return true;
        case Step::Kind::kConsole:
            Trace::Printf(TT_Default, TL_Info, "Test switch: script line %u: console line %s", step.line,
                          step.text.c_str());
            if (m_host.Console(step.text))
                return true;
            Trace::Printf(TT_Default, TL_Error, "Test switch: script line %u: no console takes %s", step.line,
                          step.text.c_str());
            Finish(true);
            return false;
        case Step::Kind::kShot: {
            // The frames presented first may have been built before the
            // step: the render thread draws one while another waits. Those
            // pictures go to files of their own, removed once written.
            const bool last = m_shotRound + 1 == kShotRounds;
            const std::string path = last ? step.text : step.text + ".early" + std::to_string(m_shotRound) + ".png";
            // Equal only until this round's picture has been requested, so the frames spent
            // waiting for it don't ask again. Rounds 0 and 1 use the ".early0.png" and
            // ".early1.png" names, round 2 the script's own file.
            if (m_shotAsked == m_shotRound) {
                m_host.RequestShot(path);
                m_shotAsked = m_shotRound + 1;
            }
            if (m_host.ShotWritten(path)) {
                if (!last) {
                    std::remove(path.c_str());
                    ++m_shotRound;
                    return false;
                }
                // Both counters return to zero so that a later shot step starts at round 0.
                m_shotRound = 0;
                m_shotAsked = 0;
                Trace::Printf(TT_Default, TL_Info, "Test switch: script line %u: %s written", step.line,
                              step.text.c_str());
                return true;
            }
            // Elapsed runs from the start of the step, so one timeout covers all three rounds.
            if (elapsed >= m_timeout) {
                Trace::Printf(TT_Default, TL_Error, "Test switch: script line %u: no frame drawn for %s in %llu frames",
                              step.line, step.text.c_str(), (unsigned long long)m_timeout);
                Finish(true);
            }
            return false;
        }
    }
    return true;
}

void Runner::Settle() {
    // A key pressed that closed the game before it was let go did its part.
    if (!m_ended && m_stepBegun && m_next < m_steps.size() && m_steps[m_next].kind == Step::Kind::kPress) {
        m_stepBegun = false;
        ++m_next;
    }
    // Stops at the first step that isn't a wait or whose text was not logged; m_ended then stays
    // false, which tells the caller the script was cut short.
    while (!m_ended && m_next < m_steps.size() && m_steps[m_next].kind == Step::Kind::kWait &&
           SeenSinceLastWait(m_steps[m_next].text))
        ++m_next;
    if (!m_ended && m_next == m_steps.size()) {
        m_ended = true;
        Trace::Printf(TT_Default, TL_Info, "Test switch: the script ran to its end as the game closed");
    }
}

// Both flags are set before Close, so a Host that reads them from there gets the final result.
// Failures are logged by Advance, which knows the step.
void Runner::Finish(bool failed) {
    m_ended = true;
    m_failed = failed;
    if (!failed)
        Trace::Printf(TT_Default, TL_Info, "Test switch: the script ran to its end after %llu frames",
                      (unsigned long long)m_frame);
    m_host.Close();
}

}  // namespace Yx::test_script
