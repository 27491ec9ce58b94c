/*
 * Builds the text form of a value tree from a sequence of calls. Characters gather in a fixed
 * chunk that spills into the String, while a stack of open contexts decides the punctuation. A
 * value write goes through BeginValue, which settles a pending comma, then appends its text, then
 * EndValue, which picks the separator from the context on top. Containers do the same in two
 * halves: Begin writes the opening and pushes, and Pop closes and ends the container as a value of
 * its parent. A key must therefore be written before its value, and an End call belongs only to a
 * Begin that answered true.
 */
#include "object/text/text_output_data_stream.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/name.h"
#include "object/text/text_value.h"

namespace Yx {

namespace {

// The characters that end a word on reading (besides the end of text), or
// would be lost from it.
struct WordBreaks {
    // Indexed by the character as uint8_t, so that bytes above 127 do not become negative indices
    // where char is signed.
    bool table[256] = {};
    constexpr WordBreaks() {
        for (const char* c = " \t\n\r\v\f=;,{}[]<>@\"\\"; *c != 0; ++c)
            table[uint8_t(*c)] = true;
        // The loop stops at the terminator, so the zero byte has to be marked separately.
        table[0] = true;
    }
};
constexpr WordBreaks kWordBreaks;

}  // namespace

TextOutputDataStream::TextOutputDataStream(uint32_t tag) : m_text(nullptr, -1, tag), m_contexts(kMEMTAG_String) {}

void TextOutputDataStream::Reset() {
    m_text.Clear();
    m_chunkLength = 0;
    m_contexts.Clear();
    m_blocks = 0;
    m_pendingComma = false;
    m_entryAtTop = false;
    m_error = false;
}

String TextOutputDataStream::TakeText() {
    // Must come before the move, or the characters still in the chunk would be missing from the
    // result and then dropped by Reset.
    Flush();
    String text = static_cast<String&&>(m_text);
    Reset();
    return text;
}

void TextOutputDataStream::Flush() const {
    if (m_chunkLength != 0)
        m_text.Append(m_chunk, int(m_chunkLength));
    m_chunkLength = 0;
}

void TextOutputDataStream::AppendLong(const char* text, uint32_t length) {
    // Flushing first keeps the order of the text. It also empties the chunk, so a piece shorter
    // than kChunkSize then fits whole, and a longer one goes directly to the String.
    Flush();
    if (length >= kChunkSize) {
        m_text.Append(text, int(length));
    } else {
        std::memcpy(m_chunk, text, length);
        m_chunkLength = length;
    }
}

void TextOutputDataStream::NewLine() {
    if (!m_settings.lineBreaks) {
        AppendChar(' ');
        return;
    }
    static constexpr char kLine[] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    static_assert(sizeof kLine - 1 > kMaxNesting);
    // One line feed plus a tab for each open block. Blocks are part of the context stack, so there
    // are at most 32 and the 33 characters of kLine suffice. Lists and tuples add no indentation.
    Append(kLine, 1 + m_blocks);
}

void TextOutputDataStream::BeginValue() {
    if (m_pendingComma) {
        Append(", ", 2);
        m_pendingComma = false;
    }
}

void TextOutputDataStream::EndValue() {
    switch (Top()) {
        case kList:
        case kTuple:
            m_pendingComma = true;
            break;
        case kRecord:
        case kKeyed:
            AppendChar(';');
            break;
        case kTop:
        default:
            // Entries written without an open record still end with ";".
            if (m_entryAtTop)
                AppendChar(';');
            m_entryAtTop = false;
            break;
    }
}

bool TextOutputDataStream::CanNest() {
    // Lists and tuples count here too, not just the blocks that indent.
    if (m_contexts.Count() < kMaxNesting)
        return true;
    ReportError("text output nests deeper than %u levels; a null value is written instead", kMaxNesting);
    // WriteNull also writes the separator, so the refused container is already a finished value; a
    // following End call would close its parent instead.
    WriteNull();
    return false;
}

bool TextOutputDataStream::Push(Context context, char open) {
    if (!CanNest())
        return false;
    m_contexts.PushBack(context);
    if (context == kRecord || context == kKeyed)
        ++m_blocks;
    AppendChar(open);
    return true;
}

void TextOutputDataStream::Pop(char close) {
    // Drops the comma left by the last element: after 1 and 2 the list closes as "[1, 2]".
    m_pendingComma = false;
    const Context context = Top();
    if (context == kTop) {
        ReportError("'%c' closes nothing", close);
        return;
    }
    // The context goes before EndValue runs, so the separator is the parent's: a list inside a
    // record is followed by ";", one inside another list leaves a comma pending.
    m_contexts.RemoveAtSwap(m_contexts.Count() - 1);
    if (context == kRecord || context == kKeyed) {
        // Lowered before the line break, so the closing brace lines up with the entry that opened
        // the block.
        --m_blocks;
        NewLine();
    }
    AppendChar(close);
    EndValue();
}

bool TextOutputDataStream::BeginRecord(const char* typeName) {
    // Checked ahead of Push because the type name is written first; otherwise the null value would
    // follow a stray name. Nothing is pushed in between, so Push's own check then passes.
    if (!CanNest())
        return false;
    BeginValue();
    AppendNameText(typeName, uint32_t(std::strlen(typeName)));
    AppendChar(' ');
    return Push(kRecord, '{');
}

bool TextOutputDataStream::BeginRecord(const Name& typeName) { return BeginRecord(typeName.CStr()); }

void TextOutputDataStream::EndRecord() { Pop('}'); }

bool TextOutputDataStream::BeginKeyedBlock() {
    BeginValue();
    return Push(kKeyed, '{');
}

void TextOutputDataStream::EndKeyedBlock() { Pop('}'); }

void TextOutputDataStream::WriteKey(const char* key, int length) {
    // Keys of nested records leave the flag of the top entry they sit in.
    if (Top() == kTop)
        m_entryAtTop = true;
    NewLine();
    AppendNameText(key, length < 0 ? uint32_t(std::strlen(key)) : uint32_t(length));
    Append(" = ", 3);
}

void TextOutputDataStream::WriteKey(const Name& key) { WriteKey(key.CStr(), int(key.Length())); }

void TextOutputDataStream::WritePairKey(int64_t first, int64_t second) {
    if (Top() == kTop)
        m_entryAtTop = true;
    NewLine();
    char text[64];
    // Two 64-bit values take at most 20 characters each, 47 with the punctuation, so the buffer
    // cannot truncate.
    const int length = std::snprintf(text, sizeof(text), "<%lld, %lld> = ", static_cast<long long>(first),
                                     static_cast<long long>(second));
    Append(text, uint32_t(length));
}

bool TextOutputDataStream::BeginList() {
    BeginValue();
    return Push(kList, '[');
}

void TextOutputDataStream::EndList() { Pop(']'); }

bool TextOutputDataStream::BeginTuple() {
    BeginValue();
    return Push(kTuple, '<');
}

void TextOutputDataStream::EndTuple() { Pop('>'); }

void TextOutputDataStream::WriteNull() {
    BeginValue();
    AppendChar('@');
    EndValue();
}

void TextOutputDataStream::WriteBool(bool value) {
    BeginValue();
    if (value)
        Append("true", 4);
    else
        Append("false", 5);
    EndValue();
}

template <class Integer>
void TextOutputDataStream::WriteInteger(Integer value) {
    // The longest results, the lowest int64_t and the highest uint64_t, are 20 characters.
    // to_chars writes no terminator, so the length comes from its end pointer.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    BeginValue();
    Append(text, uint32_t(result.ptr - text));
    EndValue();
}

void TextOutputDataStream::WriteInt(int64_t value) { WriteInteger(value); }

void TextOutputDataStream::WriteUInt(uint64_t value) { WriteInteger(value); }

void TextOutputDataStream::WriteFloat(float value) {
    // to_chars with a precision formats as printf's "%.8g" does, faster.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 8);
    // Eight digits are the format; a float that needs the ninth gets it, so
    // that writing and reading back never changes a value.
    float back = 0.0f;
    const auto parsed = std::from_chars(text, result.ptr, back);
    // For example 100000.0546875 gives "100000.05", which reads back as 100000.046875, so it is
    // rewritten as "100000.055". NaN is left out because it never compares equal, even to itself.
    if (!std::isnan(value) && (parsed.ec != std::errc() || back != value))
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    BeginValue();
    Append(text, uint32_t(result.ptr - text));
    EndValue();
}

void TextOutputDataStream::WriteDouble(double value) {
    char text[40];
    // Seventeen significant digits are enough for an IEEE double to read back unchanged.
    const int length = std::snprintf(text, sizeof text, "%.17g", value);
    BeginValue();
    Append(text, uint32_t(length));
    EndValue();
}

void TextOutputDataStream::AppendQuoted(const char* text, uint32_t length) {
    AppendChar('"');
    uint32_t run = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = text[i];
        const char escape = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c == '"' ? '"' : c == '\\' ? '\\' : 0;
        if (escape == 0)
            continue;
        // Copies the plain characters since the last escape in one piece, then the escape pair.
        // For a"b that is a, then \", and the call after the loop adds b.
        Append(text + run, i - run);
        const char pair[2] = {'\\', escape};
        Append(pair, 2);
        run = i + 1;
    }
    Append(text + run, length - run);
    AppendChar('"');
}

void TextOutputDataStream::WriteString(const char* text, int length) {
    const uint32_t n = text == nullptr ? 0 : length < 0 ? uint32_t(std::strlen(text)) : uint32_t(length);
    BeginValue();
    AppendQuoted(text, n);
    EndValue();
}

bool TextOutputDataStream::NameNeedsQuotes(const char* text, uint32_t length) {
    if (length == 0)
        return true;
    // A name that starts like a comment would vanish on reading.
    if (text[0] == '#' || (length > 1 && text[0] == '/' && (text[1] == '/' || text[1] == '*')))
        return true;
    for (uint32_t i = 0; i < length; ++i) {
        // One such character anywhere would split the name into several tokens or end it early, so
        // the whole name is quoted.
        if (kWordBreaks.table[uint8_t(text[i])])
            return true;
    }
    return false;
}

void TextOutputDataStream::AppendNameText(const char* text, uint32_t length) {
    if (NameNeedsQuotes(text, length))
        AppendQuoted(text, length);
    else
        Append(text, length);
}

void TextOutputDataStream::WriteName(const char* text, int length) {
    const uint32_t n = text == nullptr ? 0 : length < 0 ? uint32_t(std::strlen(text)) : uint32_t(length);
    BeginValue();
    AppendNameText(text, n);
    EndValue();
}

void TextOutputDataStream::WriteName(const Name& name) { WriteName(name.CStr(), int(name.Length())); }

void TextOutputDataStream::WritePrefix(const char* text) {
    // Takes the pending comma here, so none lands between the prefix and its value. EndValue is
    // left to that value, which puts the separator after the pair.
    BeginValue();
    AppendNameText(text, uint32_t(std::strlen(text)));
    AppendChar(' ');
}

void TextOutputDataStream::WriteUInt32Array(const Array<uint32_t>& values) {
    TextValue<Array<uint32_t>>::Write(*this, values);
}

void TextOutputDataStream::ReportError(const char* format, ...) {
    // Stays set until Reset; later writes still go into the text.
    m_error = true;
    va_list args;
    va_start(args, format);
    const String text = String::VFormat(format, args);
    va_end(args);
    Trace::Printf(TT_Object, TL_Error, "text output: %s", text.CStr());
}

}  // namespace Yx
