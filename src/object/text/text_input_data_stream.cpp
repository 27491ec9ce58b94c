/*
 * Splits text into words, quoted strings and single-character delimiters, and converts them to
 * values. One token is always current: the constructor loads the first, the readers test and
 * convert it, and Next replaces it once it has been used. A reader that refuses a token mostly
 * leaves it current, so the caller can report it or try another form. Errors and warnings all go
 * through Report, which counts the errors and logs with the current token's line. Nested reading
 * and skipping share one depth count.
 */
#include "object/text/text_input_data_stream.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/c_text.h"
#include "core/name.h"
#include "object/text/text_value.h"

namespace Yx {

namespace {

// A file full of errors reports this many; the rest only count.
constexpr uint32_t kMaxReportedErrors = 64;
// Longest piece of a token quoted in a report.
constexpr int kShownTokenLength = 48;

// What each byte is to the tokenizer, looked up instead of searched for.
struct CharClasses {
    int8_t delimiter[256];  // index in kDelimiters (the blank is 0), or -1
    bool blank[256];
    bool endsWord[256];  // blank, quote or delimiter
};

constexpr CharClasses MakeCharClasses() {
    CharClasses classes{};
    for (int c = 0; c < 256; ++c) {
        classes.delimiter[c] = -1;
        classes.blank[c] = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    // Must follow the first loop, which sets all entries to -1. The blank comes first in the
    // string and gets index 0, so a test for > 0 finds the real delimiters.
    for (int i = 0; TextInputDataStream::kDelimiters[i] != 0; ++i)
        classes.delimiter[uint8_t(TextInputDataStream::kDelimiters[i])] = int8_t(i);
    for (int c = 0; c < 256; ++c)
        classes.endsWord[c] = classes.blank[c] || c == '"' || classes.delimiter[c] >= 0;
    return classes;
}

constexpr CharClasses kCharClasses = MakeCharClasses();

// The cast matters where char is signed: a byte of 0x80 or more would otherwise index before the
// table.
bool IsBlank(char c) { return kCharClasses.blank[uint8_t(c)]; }

// Index of c in the delimiter string (the blank is 0), or -1.
int DelimiterIndex(char c) { return kCharClasses.delimiter[uint8_t(c)]; }

bool EndsWord(char c) { return kCharClasses.endsWord[uint8_t(c)]; }

char Unescape(char c) {
    switch (c) {
        case 't':
            return '\t';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        default:
            return c;  // \" \\ and anything else stand for themselves
    }
}

}  // namespace

TextInputDataStream::TextInputDataStream(const char* text, size_t length)
    : m_text(text != nullptr ? text : ""), m_cursor(m_text), m_quoted(kMEMTAG_String) {
    const size_t n = text != nullptr ? length : 0;
    // The text ends at its first zero byte even if length says more: "ab", a zero and "cd" with
    // length 5 reads as "ab".
    const void* zero = std::memchr(m_cursor, 0, n);
    m_end = zero != nullptr ? static_cast<const char*>(zero) : m_cursor + n;
    Next();
}

// Only a quoted token is zero-terminated at its length. A word points into the text and a
// delimiter into kDelimiters, with other characters following, so use the result together with
// TokenLength. A quoted token's text is overwritten when the next string is read.
const char* TextInputDataStream::TokenText() const {
    switch (m_kind) {
        case Kind::Word:
            return m_word;
        case Kind::Quoted:
            return m_quoted.Data();
        case Kind::Delimiter:
            return kDelimiters + m_delimiter;
        case Kind::End:
        default:
            return "";
    }
}

uint32_t TextInputDataStream::TokenLength() const {
    switch (m_kind) {
        case Kind::Word:
            return m_wordLength;
        case Kind::Quoted:
            // Leaves out the closing zero that ReadQuoted appends.
            return m_quoted.Count() - 1;
        case Kind::Delimiter:
            return 1;
        case Kind::End:
        default:
            return 0;
    }
}

char TextInputDataStream::TokenChar() const {
    switch (m_kind) {
        case Kind::Word:
            // A word has at least one character: Next starts one only at a byte that is not a
            // blank, quote or delimiter.
            return m_word[0];
        case Kind::Quoted:
            return '"';
        case Kind::Delimiter:
            return kDelimiters[m_delimiter];
        case Kind::End:
        default:
            return '?';
    }
}

// Loops because blanks and comments may alternate. Comments are looked for only here, between
// tokens; the word loop in Next does not check for them.
void TextInputDataStream::SkipBlanksAndComments() {
    for (;;) {
        while (m_cursor < m_end && IsBlank(*m_cursor)) {
            if (*m_cursor == '\n')
                ++m_line;
            ++m_cursor;
        }
        if (m_cursor >= m_end)
            return;
        const char c = m_cursor[0];
        // Zero at the last byte, so the look-ahead does not pass the end.
        const char d = m_cursor + 1 < m_end ? m_cursor[1] : 0;
        if (c == '#' || (c == '/' && d == '/')) {
            // Stops before the line break, which the blank loop then counts.
            while (m_cursor < m_end && *m_cursor != '\n')
                ++m_cursor;
        } else if (c == '/' && d == '*') {
            m_cursor += 2;
            while (m_cursor < m_end && !(m_cursor[0] == '*' && m_cursor + 1 < m_end && m_cursor[1] == '/')) {
                if (*m_cursor == '\n')
                    ++m_line;
                ++m_cursor;
            }
            // An unclosed comment runs to the end of the text.
            m_cursor = m_cursor < m_end ? m_cursor + 2 : m_end;
        } else {
            return;
        }
    }
}

void TextInputDataStream::Next() {
    // Marks where the token just used ended, before the blanks and comments that follow it.
    m_consumedEnd = m_cursor;
    SkipBlanksAndComments();
    m_tokenStart = m_cursor;
    // Kept apart from m_line, which moves on inside a quoted string that spans lines; reports name
    // the line where the token starts.
    m_tokenLine = m_line;
    if (m_cursor >= m_end) {
        m_kind = Kind::End;
        return;
    }
    const char c = *m_cursor;
    if (c == '"') {
        ReadQuoted();
        return;
    }
    const int delimiter = DelimiterIndex(c);
    if (delimiter > 0) {
        m_kind = Kind::Delimiter;
        m_delimiter = delimiter;
        ++m_cursor;
        return;
    }
    const char* start = m_cursor;
    while (m_cursor < m_end && !EndsWord(*m_cursor))
        ++m_cursor;
    // Compared as size_t, before the length is narrowed to 32 bits below.
    if (size_t(m_cursor - start) > kArrayMaxCount) {
        ReportError("token of %zu bytes is too long", size_t(m_cursor - start));
        m_kind = Kind::End;
        return;
    }
    m_kind = Kind::Word;
    m_word = start;
    m_wordLength = uint32_t(m_cursor - start);
}

// Copies the string into m_quoted, plain runs at once and escapes one character at a time. For
// "a\"b" the run a is appended, then the escaped quote, then the run b; with the closing zero
// m_quoted counts 4 and TokenLength answers 3.
void TextInputDataStream::ReadQuoted() {
    ++m_cursor;  // the opening quote
    m_quoted.ClearKeepStorage();
    m_kind = Kind::Quoted;
    for (;;) {
        const char* run = m_cursor;
        while (m_cursor < m_end && *m_cursor != '"' && *m_cursor != '\\') {
            if (*m_cursor == '\n')
                ++m_line;
            ++m_cursor;
        }
        const uint32_t length = uint32_t(m_cursor - run);
        // With >= the count stays below the limit, which leaves a place for the closing zero.
        if (length > 0 && (m_quoted.Count() + length >= kArrayMaxCount || m_quoted.Append(run, length) < 0)) {
            ReportError("string is too long");
            m_kind = Kind::End;
            // Moving to the end makes every later Next answer the end too, so the rest of the
            // string is not read as tokens.
            m_cursor = m_end;
            return;
        }
        if (m_cursor >= m_end) {
            ReportError("unterminated string");
            m_kind = Kind::End;
            return;
        }
        // Steps past either the closing quote or a backslash, the only bytes besides the end that
        // stop the run.
        if (*m_cursor++ == '"')
            break;
        // A backslash; one at the very end is left for the unterminated report.
        if (m_cursor < m_end) {
            if (*m_cursor == '\n')
                ++m_line;
            m_quoted.PushBack(Unescape(*m_cursor++));
        }
    }
    if (m_quoted.PushBack('\0') < 0) {
        ReportError("string is too long");
        m_kind = Kind::End;
    }
}

// On a mismatch the token stays current, so an optional one can be tried and another form read
// instead. Token values are indices into kDelimiters, which is how the report finds the expected
// character.
bool TextInputDataStream::Expect(Token token, bool optional) {
    if (IsToken(token)) {
        Next();
        return true;
    }
    if (!optional) {
        if (IsExhausted())
            ReportError("Unexpected end of file");
        else
            ReportError("Expected token '%c', got '%c'", kDelimiters[token], TokenChar());
    }
    return false;
}

bool TextInputDataStream::Accept(Token token) { return Expect(token, true); }

bool TextInputDataStream::ReadOpenBracket() {
    if (Accept(kTOK_OpenBracket))
        return true;
    if (IsExhausted())
        ReportError("Unexpected end of file");
    else
        ReportError("expected token '[', got something else");
    return false;
}

// The type name may be missing. It is consumed before the brace is checked, so after a missing
// brace the stream already stands behind the name.
bool TextInputDataStream::BeginRecord(Name* typeName) {
    if (IsValue()) {
        if (typeName != nullptr) {
            if (!ReadName(*typeName))
                return false;
        } else {
            Next();
        }
    }
    return Expect(kTOK_OpenBrace);
}

// Answers true in every case so that callers can chain it with &&.
bool TextInputDataStream::SkipTypeName() {
    if (IsValue())
        Next();
    return true;
}

void TextInputDataStream::ReportUnexpected(const char* what) {
    if (IsExhausted()) {
        ReportError("Unexpected end of file");
        return;
    }
    ReportError("expected %s, got '%.*s'", what, ShownLength(), TokenText());
}

// An int because "%.*s" takes one; the limit also matters for words, which have no zero of their
// own.
int TextInputDataStream::ShownLength() const {
    const uint32_t length = TokenLength();
    return int(length < kShownTokenLength ? length : kShownTokenLength);
}

// Quoted tokens do not pass, so "12" in quotes is not a number.
bool TextInputDataStream::RequireWord(const char* what) {
    if (m_kind == Kind::Word)
        return true;
    ReportUnexpected(what);
    return false;
}

bool TextInputDataStream::SkipValue() {
    // Counts this call as a level, on top of those the enclosing reads have opened.
    Nesting nesting(*this);
    if (!nesting)
        return false;
    if (IsValue()) {
        Next();
        // A type name before a record.
        return !IsToken(kTOK_OpenBrace) || SkipBalanced();
    }
    if (IsNull()) {
        Next();
        return true;
    }
    if (IsToken(kTOK_OpenBrace) || IsToken(kTOK_OpenBracket) || IsToken(kTOK_OpenAngle))
        return SkipBalanced();
    ReportUnexpected("a value");
    return false;
}

// Iterative, so that no input can deepen the call stack.
bool TextInputDataStream::SkipBalanced() {
    // A stack of the closers still awaited. The current token must be an opener, as SkipValue
    // ensures: the first pass then pushes, and closers[depth - 1] exists from there on. For { a =
    // [1]; } the stack grows to "}]", the "]" pops one, and the "}" ends the loop.
    char closers[kMaxNesting];
    uint32_t depth = 0;
    do {
        if (IsExhausted()) {
            ReportError("Unexpected end of file");
            return false;
        }
        if (m_kind == Kind::Delimiter) {
            const char c = kDelimiters[m_delimiter];
            const char closer = c == '{' ? '}' : (c == '[' ? ']' : (c == '<' ? '>' : 0));
            if (closer != 0) {
                // Adds the levels already open around this value. The same test keeps depth below
                // kMaxNesting, and so the push inside the array.
                if (m_depth + depth >= kMaxNesting) {
                    ReportError("nesting deeper than %u levels", kMaxNesting);
                    return false;
                }
                closers[depth++] = closer;
            } else if (c == '}' || c == ']' || c == '>') {
                if (c != closers[depth - 1]) {
                    ReportError("Expected token '%c', got '%c'", closers[depth - 1], c);
                    return false;
                }
                --depth;
            }
        }
        // Also steps past the last closer, so the token after the value is current on return.
        Next();
    } while (depth > 0);
    return true;
}

bool TextInputDataStream::ReadName(Name& name) {
    if (!IsValue()) {
        ReportUnexpected("a name");
        return false;
    }
    if (TokenLength() > kMaxNameLength) {
        ReportError("name of %u bytes is too long", TokenLength());
        return false;
    }
    // Interned into a local, so name keeps its value if the table refuses. An empty quoted string
    // is a valid empty name, which is why the check below also asks for a length above 0.
    Name interned = Name::Intern(TokenText(), int32_t(TokenLength()));
    if (interned.IsEmpty() && TokenLength() > 0) {
        // The name table refused it (logged there): this input cannot be read.
        ReportError("cannot intern the name \"%.*s\"", int(TokenLength() < 64 ? TokenLength() : 64), TokenText());
        return false;
    }
    name = static_cast<Name&&>(interned);
    Next();
    return true;
}

bool TextInputDataStream::ReadString(String& text) {
    if (!IsValue()) {
        ReportUnexpected("a string");
        return false;
    }
    // Must come before Next, which may overwrite the quoted buffer.
    text.Assign(TokenText(), int(TokenLength()));
    Next();
    return true;
}

bool TextInputDataStream::ReadFloat(float& value) {
    double wide;
    if (!ReadDouble(wide))
        return false;
    // Out of float range is an error like any overflow; NaN and infinities
    // written as such pass.
    const float narrow = float(wide);
    // 1e39 fits a double but becomes infinite as a float, so it is refused; inf is infinite in
    // both and passes. ReadDouble has consumed the token by now, but value is left alone.
    if (std::isinf(narrow) && !std::isinf(wide)) {
        ReportError("number out of range for a float");
        return false;
    }
    value = narrow;
    return true;
}

bool TextInputDataStream::ReadDouble(double& value) {
    if (!RequireWord("a number"))
        return false;
    const char* first = m_word;
    const char* last = m_word + m_wordLength;
    // from_chars does not accept a leading plus sign.
    if (first < last && *first == '+')
        ++first;
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error == std::errc::result_out_of_range) {
        ReportError("number out of range '%.*s'", ShownLength(), m_word);
        return false;
    }
    // The whole word must be used up: "1.5x" parses as 1.5 but leaves the x, and is refused.
    if (error != std::errc() || end != last) {
        ReportError("invalid number '%.*s'", ShownLength(), m_word);
        return false;
    }
    value = parsed;
    Next();
    return true;
}

namespace {

// Parses the magnitude of an integer word (after its sign): decimal, or
// hexadecimal after "0x". False when the word is not one number or
// overflows 64 bits.
bool ParseMagnitude(const char* first, const char* last, uint64_t& magnitude) {
    int base = 10;
    // Needs a digit after the prefix. A bare "0x" stays decimal, parses as 0 with the x left over,
    // and fails.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        base = 16;
    }
    // The caller has taken one sign already, so this refuses a second, as in "--5", and one after
    // the prefix, as in "0x-5".
    if (first == last || *first == '-' || *first == '+')
        return false;
    const auto [end, error] = std::from_chars(first, last, magnitude, base);
    return error == std::errc() && end == last;
}

}  // namespace

// Leaves the token current on success too: the callers check the range first, so that
// ReportOutOfRange can still quote the word, and only then call Next.
bool TextInputDataStream::ParseInteger(bool& negative, uint64_t& magnitude) {
    if (!RequireWord("an integer"))
        return false;
    const char* first = m_word;
    const char* last = m_word + m_wordLength;
    negative = *first == '-';
    if (*first == '-' || *first == '+')
        ++first;
    if (!ParseMagnitude(first, last, magnitude)) {
        ReportError("invalid integer '%.*s'", ShownLength(), m_word);
        return false;
    }
    return true;
}

// The lower limit is turned into a magnitude without negating min itself, which overflows for the
// smallest int64_t. With min -2147483648, -(min + 1) is 2147483647 and adding 1 gives 2147483648,
// so exactly that magnitude still fits.
bool TextInputDataStream::ReadInteger(int64_t& value, int64_t min, int64_t max) {
    bool negative;
    uint64_t magnitude;
    if (!ParseInteger(negative, magnitude))
        return false;
    // Compare magnitudes so that no conversion can overflow.
    const bool fits =
        negative ? (min < 0 && magnitude <= uint64_t(-(min + 1)) + 1) : (max >= 0 && magnitude <= uint64_t(max));
    if (!fits)
        return ReportOutOfRange();
    // The subtraction is unsigned and wraps, so a magnitude of 2^63 becomes the smallest int64_t
    // without signed overflow.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    Next();
    return true;
}

bool TextInputDataStream::ReadUnsigned(uint64_t& value, uint64_t max) {
    bool negative;
    uint64_t magnitude;
    if (!ParseInteger(negative, magnitude))
        return false;
    // "-0" is accepted as 0; any other negative number is out of range.
    if ((negative && magnitude != 0) || magnitude > max)
        return ReportOutOfRange();
    value = magnitude;
    Next();
    return true;
}

bool TextInputDataStream::ReportOutOfRange() {
    ReportError("integer out of range '%.*s'", ShownLength(), m_word);
    return false;
}

bool TextInputDataStream::ReadInt(int32_t& value) {
    int64_t wide;
    if (!ReadInteger(wide, INT32_MIN, INT32_MAX))
        return false;
    // Lossless, as the limits passed to ReadInteger are those of int32_t.
    value = int32_t(wide);
    return true;
}

bool TextInputDataStream::ReadBool(bool& value) {
    if (!RequireWord("true or false"))
        return false;
    const auto is = [this](const char* word) {
        // The word has no closing zero, so the lengths must agree before that many characters are
        // compared; "tru" fails on 3 against 4.
        return m_wordLength == std::strlen(word) && StrNICmp(m_word, word, m_wordLength) == 0;
    };
    if (is("true") || is("1")) {
        value = true;
    } else if (is("false") || is("0")) {
        value = false;
    } else {
        ReportError("invalid bool '%.*s'", ShownLength(), m_word);
        return false;
    }
    Next();
    return true;
}

bool TextInputDataStream::ReadUInt32Array(Array<uint32_t>& values) {
    return TextValue<Array<uint32_t>>::Read(*this, values);
}

void TextInputDataStream::Report(int level, const char* format, va_list args) {
    char text[512];
    // Cuts a longer message at 511 characters and still terminates it.
    std::vsnprintf(text, sizeof text, format, args);
    if (level == TL_Error) {
        // Only the first error's text is kept; later ones are often just its consequences.
        if (m_errorCount == 0)
            m_firstError.Assign(text);
        // The count goes up before the test, so error 64 is still logged and error 65 is counted
        // only. Warnings skip this block and have no limit.
        if (++m_errorCount > kMaxReportedErrors)
            return;
    }
    Trace::Printf(TT_Object, level, "%s(%u): %s", m_sourceName != nullptr ? m_sourceName : "text data", m_tokenLine,
                  text);
}

void TextInputDataStream::ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(TL_Error, format, args);
    va_end(args);
}

void TextInputDataStream::ReportWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Report(TL_Warning, format, args);
    va_end(args);
}

TextInputDataStream::Nesting::Nesting(TextInputDataStream& stream) : m_stream(stream) {
    // The level is added even when it is refused; callers must test the guard before going deeper.
    m_ok = ++stream.m_depth <= kMaxNesting;
    if (!m_ok)
        stream.ReportError("nesting deeper than %u levels", kMaxNesting);
}

}  // namespace Yx
