// TextInputDataStream: the reader of the engine's text data format.
//
//   record := TypeName "{" { key "=" value ";" } "}"
//   value  := number | string | name | record | "[" [value {"," value}] "]"
//           | "<" value {"," value} ">" | "{" {key "=" value ";"} "}" | "@"
//
// A tokenizer with one token of look-ahead: the first token is read at
// construction and each consuming call reads the next. White space and
// comments ("#" and "//" to the end of the line, "/*" to "*/") are skipped
// where a token may start. A token is a delimiter of " =;,{}[]<>@", a quoted
// string (escapes \t \n \r \" \\) or a word (anything else up to white
// space, a delimiter or a quote). "@" is the null value. A zero byte ends
// the text, so a length that counts the terminator reads the same.
//
// Input is untrusted: every read checks what it gets, numbers that do not
// fit their type are errors, nesting is bounded, and an error is reported
// through Trace (tag TT_Object) and the error flag, never by stopping the
// process. After an error the readers stop; what they stored before it
// stays.
//
// The text is borrowed and must outlive the stream. Not thread-safe.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/trace.h"  // YX_PRINTF_FORMAT

namespace Yx {

class Name;

class TextInputDataStream {
public:
    // The delimiter characters; a delimiter token is its index here.
    static constexpr const char kDelimiters[] = " =;,{}[]<>@";
    enum Token : int {
        kTOK_Blank = 0,
        kTOK_Equals = 1,
        kTOK_Semicolon = 2,
        kTOK_Comma = 3,
        kTOK_OpenBrace = 4,
        kTOK_CloseBrace = 5,
        kTOK_OpenBracket = 6,
        kTOK_CloseBracket = 7,
        kTOK_OpenAngle = 8,
        kTOK_CloseAngle = 9,
        kTOK_Null = 10,
    };
    // Records, lists and tuples nest at most this deep. Deep enough for any
    // data we have, shallow enough for a 128 KiB loader thread stack.
    static constexpr uint32_t kMaxNesting = 32;
    // Longest name token (names are identifiers, type and resource names).
    static constexpr uint32_t kMaxNameLength = 0xFFFF;

    // Reads the first token. length counts bytes of text (a terminator
    // inside ends the text early).
    TextInputDataStream(const char* text, size_t length);
    TextInputDataStream(const TextInputDataStream&) = delete;
    TextInputDataStream& operator=(const TextInputDataStream&) = delete;

    // ---- The current token.
    // True at the end of the text (nothing but white space, comments or a
    // terminator left).
    bool IsExhausted() const { return m_kind == Kind::End; }
    bool IsToken(Token token) const { return m_kind == Kind::Delimiter && m_delimiter == token; }
    bool IsNull() const { return IsToken(kTOK_Null); }
    // A word or a quoted string: a name, number or text value.
    bool IsValue() const { return m_kind == Kind::Word || m_kind == Kind::Quoted; }
    bool IsQuoted() const { return m_kind == Kind::Quoted; }
    // The current token as written (decoded for a quoted string), or the
    // delimiter; empty at the end. Not terminated: TokenLength characters.
    const char* TokenText() const;
    uint32_t TokenLength() const;
    // The character reports show for the current token.
    char TokenChar() const;
    // Line of the current token, from 1.
    uint32_t Line() const { return m_tokenLine; }
    // Byte offsets in the text: where the current token starts, and just
    // past the last token consumed. Between the two of a value read lies its
    // text as written (prototypes keep their values so).
    uint32_t TokenOffset() const { return uint32_t(m_tokenStart - m_text); }
    uint32_t ConsumedOffset() const { return uint32_t(m_consumedEnd - m_text); }

    // ---- Structure.
    // Consumes the token when it is the current one; else, unless optional,
    // reports "Expected token '%c', got '%c'" and goes on without consuming.
    // True when it was there.
    bool Expect(Token token, bool optional = false);
    // Consumes the token when it is the current one.
    bool Accept(Token token);
    // "[" and "]": test without consuming, and consume ("expected token '[',
    // got something else" when a list does not open).
    bool TestOpenBracket() const { return IsToken(kTOK_OpenBracket); }
    bool TestCloseBracket() const { return IsToken(kTOK_CloseBracket); }
    bool ReadOpenBracket();
    bool ReadCloseBracket() { return Expect(kTOK_CloseBracket); }
    // An opening brace, optionally preceded by a type name (stored in
    // typeName when given). False, reported, when there is no brace.
    bool BeginRecord(Name* typeName = nullptr);
    // Drops the type-name token before a record when there is one.
    bool SkipTypeName();
    bool TestEndRecord() const { return IsToken(kTOK_CloseBrace); }
    bool EndRecord() { return Expect(kTOK_CloseBrace); }
    // Consumes one whole value of any form (a record with its type name)
    // without storing it: unknown keys are skipped so.
    bool SkipValue();
    // Text streams name their entries (binary streams do not).
    bool ReadsNamedEntries() const { return true; }

    // ---- Values. Each consumes its token and answers true, or reports,
    // consumes nothing more and answers false.
    // A word or quoted string, interned. A non-empty text that the name
    // table refuses fails the read.
    bool ReadName(Name& name);
    // A quoted string or a word.
    bool ReadString(String& text);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    // Decimal, or hexadecimal after "0x"; within [min, max].
    bool ReadInteger(int64_t& value, int64_t min, int64_t max);
    bool ReadUnsigned(uint64_t& value, uint64_t max);
    bool ReadInt(int32_t& value);
    // true / false (any case), or 1 / 0.
    bool ReadBool(bool& value);
    // The null token.
    bool ReadNull() { return Expect(kTOK_Null); }
    // "[" values "]" into values (its count becomes the number read).
    bool ReadUInt32Array(Array<uint32_t>& values);

    // ---- Errors.
    // Reports a text (with the line) through Trace and sets the error flag.
    // The first text is kept.
    void ReportError(const char* format, ...) YX_PRINTF_FORMAT(2, 3);
    // Reports "Unexpected end of file" at the end, else "expected <what>,
    // got '<token>'".
    void ReportUnexpected(const char* what);
    // A warning with the line; the error flag stays as it is.
    void ReportWarning(const char* format, ...) YX_PRINTF_FORMAT(2, 3);
    bool HasError() const { return m_errorCount != 0; }
    uint32_t ErrorCount() const { return m_errorCount; }
    // The first error text, without the line.
    const String& FirstError() const { return m_firstError; }
    // Shown with every report ("Data/All.proto"); the text is borrowed.
    void SetSourceName(const char* name) { m_sourceName = name; }
    // The name reports show, or null when none was set.
    const char* SourceName() const { return m_sourceName; }

    // Entered by every reader of a record, list or tuple; false, reported,
    // past kMaxNesting.
    class Nesting {
    public:
        explicit Nesting(TextInputDataStream& stream);
        ~Nesting() { --m_stream.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        explicit operator bool() const { return m_ok; }

    private:
        TextInputDataStream& m_stream;
        bool m_ok;
    };

private:
    enum class Kind : uint8_t { End, Delimiter, Word, Quoted };

    // Reads the next token into the current one.
    void Next();
    void SkipBlanksAndComments();
    void ReadQuoted();
    // The current token is a word (reported otherwise: "a number").
    bool RequireWord(const char* what);
    bool SkipBalanced();
    // The current word as a sign and a 64-bit magnitude (reported if not).
    bool ParseInteger(bool& negative, uint64_t& magnitude);
    bool ReportOutOfRange();
    void Report(int level, const char* format, va_list args);
    // Characters of the current token that reports quote.
    int ShownLength() const;

    const char* m_text;
    const char* m_cursor;
    const char* m_end;
    const char* m_tokenStart = m_text;
    const char* m_consumedEnd = m_text;
    uint32_t m_line = 1;
    uint32_t m_tokenLine = 1;

    Kind m_kind = Kind::End;
    int m_delimiter = 0;
    const char* m_word = nullptr;
    uint32_t m_wordLength = 0;
    // The decoded quoted string, terminated; its storage is reused.
    Array<char> m_quoted;

    uint32_t m_depth = 0;
    uint32_t m_errorCount = 0;
    String m_firstError;
    const char* m_sourceName = nullptr;
};

}  // namespace Yx
