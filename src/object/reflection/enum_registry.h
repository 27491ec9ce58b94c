// EnumRegistry: the value names of every reflected enumeration, both ways.
//
// An enumeration is known by its type_info. Its tables are made on its first
// registration; registrations run at start-up (static initialisation and
// GameApp's type registration), lookups afterwards from any thread. Every
// call takes the registry's own lock; a table answered by FindNamesByValue
// must not be used while registrations may still run.
#pragma once
#include <cstdint>
#include <type_traits>
#include <typeinfo>

#include "core/hash_table.h"
#include "core/name.h"

namespace Yx {

class TextInputDataStream;

class EnumRegistry {
public:
    using ValueToName = HashTable<int32_t, Name>;

    // Enters name <-> value for the enumeration. A value registered under a
    // second name keeps its first name for writing, and both names read it; a
    // name registered again with another value keeps its first value and is
    // reported.
    static void Register(const std::type_info& enumType, const char* name, int32_t value);
    template <class E>
    static void Register(const char* name, E value) {
        static_assert(std::is_enum_v<E> || std::is_integral_v<E>);
        Register(typeid(E), name, static_cast<int32_t>(value));
    }

    // The value of name, or -1 when the enumeration or the name is unknown.
    static int32_t FindValuesByName(const std::type_info& enumType, const Name& name);
    static int32_t FindValuesByName(const std::type_info& enumType, const char* name);
    // True and the value when the enumeration has a value of that name.
    static bool FindValue(const std::type_info& enumType, const char* name, int32_t& value);
    // The enumeration's value-to-name table, or null when it has none.
    static const ValueToName* FindNamesByValue(const std::type_info& enumType);
    // The name of value, or null.
    static const Name* FindName(const std::type_info& enumType, int32_t value);

    // Reads one name token and answers its value; an unknown name is a
    // stream error and answers -1. Part of the text format.
    static int32_t ReadValue(TextInputDataStream& stream, const std::type_info& enumType);

    // Number of values of an enumeration.
    static uint32_t ValueCount(const std::type_info& enumType);
    // Calls visit for every (name, value) of every enumeration, enumerations
    // in the order of their first registration and values in theirs.
    static void ForEachValue(void (*visit)(void* context, const std::type_info& enumType, const Name& name,
                                           int32_t value),
                             void* context);
};

}  // namespace Yx

// Registers an enumerator under its own spelling: YX_REGISTER_ENUM(kRT_Cash).
#define YX_REGISTER_ENUM(value) ::Yx::EnumRegistry::Register(#value, value)
