// TextOutputDataStream: the writer of the engine's text data format (see
// text_input_data_stream.h for the grammar).
//
// Values are written through the structural calls, which put the separators
// in: ";" after a value in a record or keyed block, "," between the values
// of a list or tuple (a trailing "," never stands before "]" or ">").
// Records break their entries over indented lines unless line breaks are
// off. Floats are written "%.8g", or with nine digits when eight would not
// read back as the same float.
//
// The text collects in a String that the caller takes when done. Writing
// never stops the process: past the nesting limit the writer reports, puts
// the null value in place of what did not fit and answers false. Not
// thread-safe.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/array.h"
#include "core/memory_tag.h"
#include "core/string.h"
#include "core/trace.h"  // YX_PRINTF_FORMAT

namespace Yx {

class Name;

class TextOutputDataStream {
public:
    // As deep as the reader reads.
    static constexpr uint32_t kMaxNesting = 32;

    // The writer's settings; attribute writing suspends them around values
    // of attributes that are not written directly (flag 0x10 clear).
    struct Settings {
        // Write attributes flagged 0x20 even at their defaults.
        bool writeDefaults = false;
        // Break records over indented lines.
        bool lineBreaks = true;
        // The attribute flags that nested records are written with.
        uint32_t mask = 4;
    };

    explicit TextOutputDataStream(uint32_t tag = kMEMTAG_String);
    TextOutputDataStream(const TextOutputDataStream&) = delete;
    TextOutputDataStream& operator=(const TextOutputDataStream&) = delete;

    // Empties the text and forgets open records and errors; settings stay.
    void Reset();
    const String& Text() const {
        Flush();
        return m_text;
    }
    // The text, leaving the stream empty.
    String TakeText();
    bool HasError() const { return m_error; }

    const Settings& GetSettings() const { return m_settings; }
    void SetSettings(const Settings& settings) { m_settings = settings; }
    bool WritesDefaults() const { return m_settings.writeDefaults; }
    void SetWriteDefaults(bool write) { m_settings.writeDefaults = write; }
    void SetLineBreaks(bool on) { m_settings.lineBreaks = on; }
    uint32_t AttributeMask() const { return m_settings.mask; }
    void SetAttributeMask(uint32_t mask) { m_settings.mask = mask; }

    // ---- Structure. The Begin calls answer false (reported, the null value
    // written) past the nesting limit; the caller then writes nothing more
    // of that value and calls no End.
    // The type name, then "{".
    bool BeginRecord(const char* typeName);
    bool BeginRecord(const Name& typeName);
    void EndRecord();
    // "{" ... "}" of key = value entries (hash tables, enumeration-keyed
    // arrays).
    bool BeginKeyedBlock();
    void EndKeyedBlock();
    // An entry's key and "=" inside a record or keyed block.
    void WriteKey(const char* key, int length = -1);
    void WriteKey(const Name& key);
    // A key of two integers, "<first, second> =" (tile coordinates).
    void WritePairKey(int64_t first, int64_t second);
    bool BeginList();
    void EndList();
    bool BeginTuple();
    void EndTuple();

    // ---- Values.
    void WriteNull();
    void WriteBool(bool value);
    void WriteInt(int64_t value);
    void WriteUInt(uint64_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // Quoted, with tab, line feed, carriage return, quote and backslash
    // escaped; a null text writes the empty string.
    void WriteString(const char* text, int length = -1);
    // Plain, or quoted when it holds a delimiter, a quote, a backslash or
    // white space, is empty, or starts like a comment.
    void WriteName(const Name& name);
    void WriteName(const char* text, int length = -1);
    void WriteUInt32Array(const Array<uint32_t>& values);
    // A name written before the next value, which completes the pair (the
    // resource type name before a resource reference).
    void WritePrefix(const char* text);

    // Reports through Trace and sets the error flag.
    void ReportError(const char* format, ...) YX_PRINTF_FORMAT(2, 3);

    // True when a name must be quoted to read back as one token.
    static bool NameNeedsQuotes(const char* text, uint32_t length);

private:
    enum Context : uint8_t { kTop, kRecord, kKeyed, kList, kTuple };

    Context Top() const { return m_contexts.IsEmpty() ? kTop : Context(m_contexts.Back()); }
    // Before a value: the pending "," of a list.
    void BeginValue();
    // After a value: the separator its context wants.
    void EndValue();
    // False, reported and the null value written, at the nesting limit.
    bool CanNest();
    bool Push(Context context, char open);
    void Pop(char close);
    void NewLine();
    // Text collects in a chunk that goes to the String when full or asked
    // for: appending to the String piece by piece costs more than the rest
    // of writing.
    void Append(const char* text, uint32_t length) {
        if (length <= kChunkSize - m_chunkLength) {
            std::memcpy(m_chunk + m_chunkLength, text, length);
            m_chunkLength += length;
        } else {
            AppendLong(text, length);
        }
    }
    void AppendLong(const char* text, uint32_t length);
    void AppendChar(char c) {
        if (m_chunkLength == kChunkSize)
            Flush();
        m_chunk[m_chunkLength++] = c;
    }
    void Flush() const;
    void AppendQuoted(const char* text, uint32_t length);
    void AppendNameText(const char* text, uint32_t length);
    template <class Integer>
    void WriteInteger(Integer value);

    static constexpr uint32_t kChunkSize = 4096;
    mutable String m_text;
    mutable uint32_t m_chunkLength = 0;
    mutable char m_chunk[kChunkSize];
    Array<uint8_t> m_contexts;
    uint32_t m_blocks = 0;  // open records and keyed blocks, for indentation
    bool m_pendingComma = false;
    bool m_entryAtTop = false;  // a key written outside any record
    bool m_error = false;
    Settings m_settings;
};

}  // namespace Yx
