// The navigation's sync-trace lines: a text, then values as "0x" and eight
// upper-case hexadecimal digits each followed by a blank, then a line feed
// (a blank after the text unless it ends with one). Only the Game world is
// traced; with no sink installed a line costs one test.
//
// Threading: main thread.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "core/string.h"
#include "object/entity/sync_trace_text.h"

namespace Yx {

class Entity;
struct quat;
struct vec3;

// Whether navigation lines go out now.
bool IsNavTraced();
void WriteNavTrace(const char* text, std::initializer_list<uint32_t> values = {});
// A signed value as its raw 32 bits.
inline uint32_t TraceWord(int32_t value) { return uint32_t(value); }
uint32_t TraceFloat(float value);

// A line built piece by piece, exactly as given (no blanks added but the
// one after each value); does nothing while navigation is not traced.
class NavTraceLine {
public:
    NavTraceLine() : m_on(IsNavTraced()) {}
    // On only while the world of entity (null: none) is traced, so that a
    // unit of another world never writes into the Game world's trace.
    explicit NavTraceLine(const Entity* entity);
    bool IsOn() const { return m_on; }
    NavTraceLine& Text(const char* text);
    // The entity's name as one field (AppendSyncTraceName); "null" for none.
    NavTraceLine& Name(const Entity* entity);
    // The entity's name (a gone one: "") and a blank.
    NavTraceLine& NameField(const Entity* entity);
    // "0xXXXXXXXX ".
    NavTraceLine& Word(uint32_t value);
    NavTraceLine& Float(float value) { return Word(TraceFloat(value)); }
    // "< x y z > ".
    NavTraceLine& Vector(const vec3& v);
    // "[ x y z w ]" (no blank after).
    NavTraceLine& Quaternion(const quat& q);
    // Appends the line feed and writes the line.
    void Write();

private:
    bool m_on;
    // The calling thread's line buffer, kept from line to line.
    SyncTraceLine m_line;
};

}  // namespace Yx
