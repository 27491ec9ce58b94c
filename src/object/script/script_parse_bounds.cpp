/*
 * Scans script source once, without parsing it, and measures the constructs that have limits here:
 * chains of `and`/`or`, runs of `elseif`, and labels with gotos. MeasureScriptText runs a Scanner,
 * whose Run calls Token until the text ends or a limit is passed. Token skips strings, comments
 * and numbers whole, hands words to Word, and lets brackets and block keywords push and pop a
 * stack of levels, so that nested constructs keep counts of their own. Text that is not well
 * formed raises no fault for that; it is left to the parser. ScriptTextFaultText turns a fault
 * into words.
 */
#include "object/script/script_parse_bounds.h"

#include <cstdio>
#include <cstring>

namespace Yx {
namespace {

// What closes a frame of the scan, and whether its `and`/`or` count joins
// its parent's when it closes (a parenthesised expression keeps its jump
// lists; call arguments, indices and table fields are closed into registers
// first).
enum class Frame : uint8_t {
    kParenthesis,        // ( of an expression
    kClosedParenthesis,  // ( of a call's arguments
    kBracket,            // [
    kBrace,              // {
    kEnd,                // do, then-blocks of if, function: closed by `end`
    kUntil,              // repeat: closed by `until`
};

struct Level {
    Frame frame;
    // Operators counted in this frame since the last token that set it back to zero, such as a
    // comma or `then`.
    uint32_t chain;
    // Each `if` pushes a frame of its own, so a nested `if` does not add to the outer one's count.
    uint32_t elseIfs;
};

// Deeper than the parser goes (it refuses 200 levels of syntax, and each of
// these is at least one of its levels), so a deeper text is refused at a
// point the scan has passed; the scan goes on counting at the last level.
constexpr int kLevels = 256;

// Takes an unsigned char because bytes from 0x80 up count as name characters; as a signed char
// they would be negative and fail the test.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
    // Level 0 stands for the chunk itself and is never popped. The other levels start unset: Push
    // writes each one before it is read.
    Scanner(const char* text, size_t length) : m_p(text), m_end(text + length) { m_levels[0] = {Frame::kEnd, 0, 0}; }

    // Each Token call consumes at least one byte, so the loop ends. After a fault the counts cover
    // only the text up to that point. Skipping the '#' line leaves its line break in place, so
    // that line is still counted.
    ScriptTextShape Run() {
        // The parser skips a first line that starts with '#'.
        if (m_p < m_end && *m_p == '#')
            SkipLine();
        while (m_p < m_end && m_shape.fault == ScriptTextFault::kNone)
            Token();
        return m_shape;
    }

private:
    Level& Top() { return m_levels[m_depth]; }

    // Keeps the first fault only, with the line the scan has reached; for a chain that grows when
    // a parenthesis closes, that is the line of the ')'.
    void Fault(ScriptTextFault what) {
        if (m_shape.fault == ScriptTextFault::kNone) {
            m_shape.fault = what;
            m_shape.faultLine = m_line;
        }
    }

    void Push(Frame frame) {
        // The parent's counts stay below and go on when the new frame closes. At depth 255 nothing
        // is pushed, which keeps the index inside the array.
        if (m_depth + 1 < kLevels)
            m_levels[++m_depth] = {frame, 0, 0};
    }

    // Closes the innermost frame of this kind (or of the other, for the
    // two parentheses) and those above it: text where they do not nest is
    // refused by the parser here.
    void Pop(Frame frame, Frame other) {
        int at = m_depth;
        while (at > 0 && m_levels[at].frame != frame && m_levels[at].frame != other)
            --at;
        // A closer with no matching frame changes nothing, and level 0 stays even though its kind
        // is kEnd.
        if (at == 0)
            return;
        // In `a and (b or c or d) and e` the outer count is 1 and the inner 2; the ')' carries the
        // 2 over, making 3, and the last `and` makes 4. In `a and f(b or c)` nothing is carried
        // and the count stays 1. The depth must drop before AddToChain, which works on the top
        // level.
        const uint32_t carried = m_levels[at].frame == Frame::kParenthesis && at == m_depth ? m_levels[at].chain : 0;
        m_depth = at - 1;
        AddToChain(carried);
    }

    void AddToChain(uint32_t count) {
        Level& top = Top();
        top.chain += count;
        // Recorded before the limit is tested, so a text that fails reports the count that passed
        // the limit. A chain of exactly the limit is accepted.
        if (top.chain > m_shape.longestChain)
            m_shape.longestChain = top.chain;
        if (top.chain > kMaxScriptChainedOperators)
            Fault(ScriptTextFault::kChain);
    }

    // Must be called at a line break. Two different break characters in a row are one line end, so
    // "\r\n" adds 1 to the line, while "\n\n" takes two calls and adds 2.
    void NewLine() {
        const char c = *m_p++;
        if (m_p < m_end && (*m_p == '\n' || *m_p == '\r') && *m_p != c)
            ++m_p;
        ++m_line;
    }

    void SkipLine() {
        while (m_p < m_end && *m_p != '\n' && *m_p != '\r')
            ++m_p;
    }

    // At '[': the level of a long bracket ([[, [=[, ...), or -1.
    int LongBracketLevel() const {
        const char* q = m_p + 1;
        while (q < m_end && *q == '=')
            ++q;
        // For `[==[` q stops 3 past the start, giving level 2. The position is not moved, so the
        // caller can still treat the '[' as a plain bracket.
        return q < m_end && *q == '[' ? int(q - m_p - 1) : -1;
    }

    void SkipLongBracket(int level) {
        // Steps over the two opening brackets and the '=' signs between them.
        m_p += level + 2;
        while (m_p < m_end) {
            if (*m_p == '\n' || *m_p == '\r') {
                NewLine();
            } else if (*m_p == ']') {
                const char* q = m_p + 1;
                while (q < m_end && *q == '=')
                    ++q;
                if (q < m_end && *q == ']' && q - m_p - 1 == level) {
                    m_p = q + 1;
                    return;
                }
                // Resumes at q, not after it, since q may be the ']' that starts the real closer:
                // in `]=]]` at level 0, the first try finds level 1, and the next, from the second
                // ']', matches.
                m_p = q;
            } else {
                ++m_p;
            }
        }
    }

    void SkipQuoted() {
        const char quote = *m_p++;
        while (m_p < m_end && *m_p != quote) {
            if (*m_p == '\n' || *m_p == '\r')
                return;  // unfinished: the parser stops here
            // The character after a backslash is skipped with it, so an escaped quote does not end
            // the string. An escaped line break goes through NewLine to keep the line count right.
            if (*m_p == '\\' && m_p + 1 < m_end) {
                ++m_p;
                if (*m_p == '\n' || *m_p == '\r') {
                    NewLine();
                    continue;
                }
            }
            ++m_p;
        }
        if (m_p < m_end)
            ++m_p;
    }

    void SkipNumber() {
        char previous = 0;
        while (m_p < m_end) {
            const char c = *m_p;
            // A sign belongs to the number only right after an exponent letter: `1e-5` is one
            // token, but `3-2` stops at the '-'. The 0x20 bit folds upper case to lower.
            const bool sign = (c == '+' || c == '-') && ((previous | 0x20) == 'e' || (previous | 0x20) == 'p');
            if (!IsNameChar(static_cast<unsigned char>(c)) && c != '.' && !sign)
                break;
            previous = c;
            ++m_p;
        }
    }

    bool NextIsName() {
        const char* q = m_p;
        while (q < m_end && (*q == ' ' || *q == '\t' || *q == '\v' || *q == '\f' || *q == '\n' || *q == '\r'))
            ++q;
        return q < m_end && IsNameStart(static_cast<unsigned char>(*q));
    }

    // One total for the whole text; neither functions nor blocks start it afresh.
    void CountLabelOrGoto() {
        if (++m_shape.labelsAndGotos > kMaxScriptLabelsAndGotos)
            Fault(ScriptTextFault::kLabelsAndGotos);
    }

    // The word points into the text and has no terminator, hence the comparison by length.
    // Keywords return from the switch with m_endsPrefix false, so the '(' in `and (` opens an
    // expression; only names reach the last line, which makes the '(' in `f (` a call.
    void Word(const char* word, size_t length) {
        auto is = [&](const char* keyword) {
            return std::strlen(keyword) == length && std::memcmp(word, keyword, length) == 0;
        };
        m_endsPrefix = false;
        switch (word[0]) {
            case 'a':
                if (is("and"))
                    return AddToChain(1);
                break;
            case 'o':
                if (is("or"))
                    return AddToChain(1);
                break;
            case 'n':
                if (is("not") || is("nil"))
                    return;
                break;
            case 't':
                if (is("true"))
                    return;
                if (is("then"))
                    return void(Top().chain = 0);
                break;
            case 'f':
                if (is("false"))
                    return;
                if (is("for"))
                    return void(Top().chain = 0);
                // An operand or a statement: the enclosing chain goes on
                // after its `end`.
                if (is("function"))
                    return Push(Frame::kEnd);
                break;
            case 'd':
                if (is("do")) {
                    // `while` and `for` push nothing themselves; their `do` opens the one frame
                    // that their `end` closes.
                    Top().chain = 0;
                    return Push(Frame::kEnd);
                }
                break;
            case 'i':
                if (is("if")) {
                    // Clears the enclosing chain before the push, because a new statement begins.
                    // The condition's operators are then counted in the frame of the `if`, until
                    // `then` clears them.
                    Top().chain = 0;
                    return Push(Frame::kEnd);
                }
                if (is("in"))
                    return void(Top().chain = 0);
                break;
            case 'r':
                if (is("repeat")) {
                    Top().chain = 0;
                    return Push(Frame::kUntil);
                }
                if (is("return"))
                    return void(Top().chain = 0);
                break;
            case 'e':
                if (is("end"))
                    return Pop(Frame::kEnd, Frame::kEnd);
                if (is("else"))
                    return void(Top().chain = 0);
                if (is("elseif")) {
                    // `elseif` opens no frame, so once inner blocks are closed the top level is
                    // still that of its `if`, where the branches add up.
                    Level& top = Top();
                    top.chain = 0;
                    if (++top.elseIfs > m_shape.longestElseIfs)
                        m_shape.longestElseIfs = top.elseIfs;
                    if (top.elseIfs > kMaxScriptElseIfs)
                        Fault(ScriptTextFault::kElseIfs);
                    return;
                }
                break;
            case 'u':
                if (is("until")) {
                    // The pop comes first because the reset is meant for the enclosing level,
                    // where the condition after `until` is counted.
                    Pop(Frame::kUntil, Frame::kUntil);
                    return void(Top().chain = 0);
                }
                break;
            case 'w':
                if (is("while"))
                    return void(Top().chain = 0);
                break;
            case 'l':
                // Statements need no separator between them, so a keyword that starts one has to
                // end the chain before it.
                if (is("local"))
                    return void(Top().chain = 0);
                break;
            case 'b':
                if (is("break"))
                    return void(Top().chain = 0);
                break;
            case 'g':
                // A name too, unless a name follows it.
                if (is("goto") && NextIsName())
                    return CountLabelOrGoto();
                break;
            default:
                break;
        }
        m_endsPrefix = true;  // a name
    }

    void Token() {
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c == '\n' || c == '\r')
            return NewLine();
        // Returns before m_endsPrefix is touched, so blanks between a name and its '(' still leave
        // a call.
        if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
            ++m_p;
            return;
        }
        if (IsNameStart(c)) {
            const char* start = m_p;
            while (m_p < m_end && IsNameChar(static_cast<unsigned char>(*m_p)))
                ++m_p;
            return Word(start, size_t(m_p - start));
        }
        if (IsDigit(c) || (c == '.' && m_p + 1 < m_end && IsDigit(static_cast<unsigned char>(m_p[1])))) {
            SkipNumber();
            m_endsPrefix = false;
            return;
        }
        // Punctuation clears the flag by default; the old value is kept for '(' to read and for
        // comments to put back.
        const bool endedPrefix = m_endsPrefix;
        m_endsPrefix = false;
        switch (c) {
            case '-':
                if (m_p + 1 < m_end && m_p[1] == '-') {
                    m_p += 2;
                    m_endsPrefix = endedPrefix;  // comments are not tokens
                    if (m_p < m_end && *m_p == '[') {
                        const int level = LongBracketLevel();
                        // A long comment may span lines. Any other comment ends before its line
                        // break, which the next Token counts.
                        if (level >= 0)
                            return SkipLongBracket(level);
                    }
                    return SkipLine();
                }
                break;
            case '[': {
                const int level = LongBracketLevel();
                if (level >= 0) {
                    SkipLongBracket(level);
                    m_endsPrefix = true;  // a string: f[[text]] calls f
                    return;
                }
                ++m_p;
                return Push(Frame::kBracket);
            }
            case '\'':
            case '"':
                SkipQuoted();
                m_endsPrefix = true;
                return;
            case '(':
                ++m_p;
                // After `f` the '(' holds arguments, whose operators stay apart; after an operator
                // it groups an expression, whose count joins the parent's.
                return Push(endedPrefix ? Frame::kClosedParenthesis : Frame::kParenthesis);
            case '{':
                ++m_p;
                return Push(Frame::kBrace);
            case ')':
                ++m_p;
                m_endsPrefix = true;
                return Pop(Frame::kParenthesis, Frame::kClosedParenthesis);
            case ']':
                ++m_p;
                m_endsPrefix = true;
                return Pop(Frame::kBracket, Frame::kBracket);
            case '}':
                ++m_p;
                m_endsPrefix = true;
                return Pop(Frame::kBrace, Frame::kBrace);
            case ',':
            case ';':
                ++m_p;
                // Each list item, argument or table field is an expression of its own: `{a and b,
                // c or d}` has a longest chain of 1, not 2.
                Top().chain = 0;
                return;
            case '=':
                if (m_p + 1 < m_end && m_p[1] == '=') {
                    m_p += 2;
                    return;
                }
                ++m_p;
                Top().chain = 0;
                return;
            case ':':
                if (m_p + 1 < m_end && m_p[1] == ':') {
                    m_p += 2;
                    Top().chain = 0;
                    // Each label has two marks.
                    if ((++m_labelMarks & 1) != 0)
                        CountLabelOrGoto();
                    return;
                }
                break;
            default:
                break;
        }
        ++m_p;
    }

    const char* m_p;
    const char* const m_end;
    int m_line = 1;
    // Index of the innermost open level, from 0 to kLevels - 1.
    int m_depth = 0;
    uint32_t m_labelMarks = 0;
    // The last token ends a prefix expression (a name, a string, a closing
    // bracket): a '(' after it opens a call's arguments.
    bool m_endsPrefix = false;
    ScriptTextShape m_shape;
    Level m_levels[kLevels];
};

}  // namespace

// Null text gives a default shape, whatever the length. The length alone marks the end, so no
// terminator is needed and a zero byte inside does not stop the scan.
ScriptTextShape MeasureScriptText(const char* text, size_t length) {
    if (text == nullptr)
        return {};
    return Scanner(text, length).Run();
}

// Writes at most `bytes` characters, terminator included, cutting a longer message short. With no
// fault it writes an empty string, so the buffer can be read either way.
void ScriptTextFaultText(ScriptTextFault fault, char* text, size_t bytes) {
    switch (fault) {
        case ScriptTextFault::kNone:
            std::snprintf(text, bytes, "%s", "");
            return;
        case ScriptTextFault::kChain:
            std::snprintf(text, bytes, "more than %u 'and'/'or' operators in one expression",
                          unsigned(kMaxScriptChainedOperators));
            return;
        case ScriptTextFault::kElseIfs:
            std::snprintf(text, bytes, "more than %u 'elseif' branches in one 'if'", unsigned(kMaxScriptElseIfs));
            return;
        case ScriptTextFault::kLabelsAndGotos:
            std::snprintf(text, bytes, "more than %u labels and gotos in one chunk",
                          unsigned(kMaxScriptLabelsAndGotos));
            return;
    }
}

}  // namespace Yx
