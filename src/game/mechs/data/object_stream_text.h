// A reflected object as text inside a byte stream: the form in which saves
// and lobby and set-up messages carry loadouts and pilot outfits. The
// string is a little-endian u32 length that counts the terminating zero (0
// for an empty text), then the text and its zero.
//
// The text comes from peers and saves, so reading checks the length before
// it allocates (at most kMaxObjectTextBytes and at most what the stream
// holds), wants exactly one zero, at the end, and parses with the type the
// caller expects. Main thread (any thread that owns the stream and object).
#pragma once
#include <cstdint>

namespace Yx {

class RTTIObject;
class RTTIType;
class Stream;

inline constexpr uint32_t kMaxObjectTextBytes = 64 * 1024;

// Writes the object's text form (its type name and attributes under mask
// 4) through a writing stream; false for a reading stream or a failed write.
bool WriteObjectText(RTTIObject& object, Stream& stream);

// Moves one text through a reading stream and reads it into fresh, which
// the caller made as a default object of expected's type (or derived). A
// record of another type, a malformed text, text after the record, or bad
// bytes fail the read. Reports at most the parser's lines, and one line of
// its own when the parser reported none. what names the record in reports.
bool ReadObjectText(Stream& stream, RTTIObject& fresh, const RTTIType& expected, const char* what);

}  // namespace Yx
