// LineCode: a localised line named by its code name ("MENU021TEXT").
//
// Inside the running program a line is a small integer that indexes the
// process-wide table of code names; ids are handed out in the order names
// are first seen, from 0 without gaps, and -1 names no line. The order
// depends on which loading thread reads a name first, so an id means
// nothing outside this run: never hash, order, trace, store or send one.
// Every stored or sent form is the code name (the text form below writes
// it). Registration and name lookup are safe from any thread.
#pragma once
#include <cstdint>

#include "object/text/text_value.h"

namespace Yx {

class LineCode {
public:
    static constexpr int32_t kNone = -1;

    LineCode() = default;
    // The code of name, registering it when new; -1 for null or "".
    explicit LineCode(const char* name) : id(Register(name)) {}
    static LineCode FromId(int32_t value) {
        LineCode code;
        code.id = value;
        return code;
    }

    bool IsValid() const { return id >= 0; }
    const char* GetName() const { return GetName(id); }
    friend bool operator==(const LineCode& a, const LineCode& b) { return a.id == b.id; }

    // The id of name, registering it first when it is new; -1 for null or "".
    static int32_t Register(const char* name);
    // The id of a registered name, -1 when it is not registered (never
    // registers it).
    static int32_t Find(const char* name);
    // The code name of id, owned by the registry; "" for -1 and for an id
    // not yet handed out. Valid until the registry is emptied.
    static const char* GetName(int32_t id);
    // The number of registered names.
    static uint32_t Count();
    // Raises both tables' capacity to kReservedEntries (start-up, before the
    // string tables load).
    static void ReserveTables();
    // Frees every name and both tables (the string tables' shut-down). Every
    // name pointer handed out before is invalid afterwards.
    static void EmptyTables();
    // Capacities of the name table and of the sorted index.
    static void Capacities(uint32_t& names, uint32_t& index);

    // Reads one string token as a code name; an empty token gives -1.
    static bool Read(TextInputDataStream& stream, LineCode& code);
    // Writes the code name as a string token; -1 writes "".
    static void Write(TextOutputDataStream& stream, const LineCode& code);

    static constexpr uint32_t kReservedEntries = 10000;

    int32_t id = kNone;
};

static_assert(sizeof(LineCode) == sizeof(int32_t), "the compiled form stores a line code as its 32-bit id");

YX_TEXT_VALUE_DECLARE(LineCode)

}  // namespace Yx
