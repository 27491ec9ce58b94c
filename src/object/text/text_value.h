// TextValue<T>: the text form of every value kind, and CompiledValue<T>:
// its compiled (prototype) form.
//
//   numbers, bool        words: 1.5  -3  0x1F  true
//   String, WString      "quoted"  (UTF-8 for WString)
//   Name                 plain, or quoted when it needs to be
//   enumerations         the registered value name (a number when unnamed)
//   vectors, quat, Euler, Color, Range, Pair, Tuple
//                        <a, b, ...>        Box3 <<min>, <max>>
//                        Sphere <<centre>, radius>  Capsule <<start>, <end>, radius>
//                        Plane <<normal>, distance>
//   OrientedBox3         OrientedBox3 { <16 matrix numbers, row by row>; <3 half extents>; }
//   Array                [a, b, ...]
//   HashTable, SortedArray  { key = value; ... }
//   reflected records    TypeName { Key = value; ... }  (the name optional on reading)
//   RTTIObject pointers  TypeName { ... } of the class or one derived from it, or @
//   AttributeCurve       [<time, value, spread>, ...]  its keys
//
// Another subsystem gives its own type a text form by specialising
// TextValue (YX_TEXT_VALUE_DECLARE declares the usual shape) and, when the
// generic compiled form does not suit, CompiledValue. A type without one
// compiles, and reports "no text form" when it is read or written.
//
// Readers read into the value they are given, so an element or field the
// text does not name keeps what it held; a list's elements are read in
// place and the list then takes the count read; a keyed block assigns the
// keys it names. Writers always leave well-formed text: a value that cannot
// be written is written as the null value.
//
// Ownership: a pointer read from text data owns its object (text made it).
// A read that replaces the object (another type, or the null value) deletes
// the one it held, and a list that a read or apply shortens deletes the
// objects of the elements it cuts.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/array.h"
#include "core/name.h"
#include "core/pair.h"
#include "core/range.h"
#include "core/string.h"
#include "core/tuple.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_object.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {

template <class K, class V, class H, class E>
class HashTable;
template <class K, class V, class L>
class SortedArray;
class WString;
struct vec2;
struct vec3;
struct vec4;
struct quat;
struct Euler;
struct Box3;
struct Sphere;
struct OrientedBox3;
struct Capsule;
struct Plane;
struct Color;
class AttributeCurve;
class EntityRef;

namespace text_detail {
// A reflected record held by value.
template <class T>
concept Record = !std::is_pointer_v<T> && requires {
    T::GetAttributeList();
};
// A pointer to a reflected object (polymorphic, created by type name).
template <class T>
concept ObjectPointer =
    std::is_pointer_v<T> && std::is_base_of_v<RTTIObject, std::remove_cv_t<std::remove_pointer_t<T>>>;
template <class T>
using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
// A pointer to an owned plain record (no type query, e.g. an optional
// explosion description): written as the record's type name before its
// block, or the null value when there is none; read into the record held,
// or into a new default record only when the text holds one. The owner
// deletes it.
template <class T>
concept RecordPointer = std::is_pointer_v<T> && !ObjectPointer<T> && Record<Pointee<T>>;

template <class T>
struct IsArray : std::false_type {};
template <class E>
struct IsArray<Array<E>> : std::true_type {};

// Deletes the objects value owns through its pointers (a pointer, or a
// list of them, at any depth) and clears those pointers.
template <class T>
void FreeOwned(T& value) {
    if constexpr (ObjectPointer<T> || RecordPointer<T>) {
        delete value;
        value = nullptr;
    } else if constexpr (IsArray<T>::value) {
        for (auto& element : value)
            FreeOwned(element);
    }
}

// Shortens values to count, freeing what the cut elements own.
template <class E>
bool CutList(Array<E>& values, uint32_t count) {
    for (uint32_t i = count; i < values.Count(); ++i)
        FreeOwned(values[i]);
    return values.TryResize(count);
}

// After a read or apply put object where held was: the object replaced goes.
inline void FreeReplaced(const RTTIObject* held, const RTTIObject* object) {
    if (held != object)
        delete held;
}

// The name a record of type T is written with.
template <class T>
const char* RecordName() {
    static const String name = TypeNameOf(typeid(T));
    return name.CStr();
}

// Reports a value type without a text form (writing puts the null value).
bool NoTextForm(TextOutputDataStream& stream, const std::type_info& type);
bool NoTextForm(TextInputDataStream& stream, const std::type_info& type);

bool WriteEnum(TextOutputDataStream& stream, const std::type_info& type, int32_t value);
bool ReadEnum(TextInputDataStream& stream, const std::type_info& type, int32_t& value);
bool WriteRecord(TextOutputDataStream& stream, const void* record, const AttributeList& list, const char* typeName);

// "[" item {"," item} [","] "]"; readItem(i) reads item i.
template <class ReadItem>
bool ReadListItems(TextInputDataStream& stream, ReadItem&& readItem) {
    TextInputDataStream::Nesting nesting(stream);
    if (!nesting || !stream.ReadOpenBracket())
        return false;
    for (uint32_t i = 0; !stream.TestCloseBracket(); ++i) {
        if (!readItem(i))
            return false;
        if (!stream.Accept(TextInputDataStream::kTOK_Comma))
            break;
    }
    return stream.ReadCloseBracket();
}

// "{" key "=" value ";" ... "}"; readEntry reads one key and its value
// (the "=" in between is the caller's). A missing "=" or ";" is reported
// and reading goes on; the result is false when anything was reported.
template <class ReadEntry>
bool ReadKeyedItems(TextInputDataStream& stream, ReadEntry&& readEntry) {
    TextInputDataStream::Nesting nesting(stream);
    const uint32_t errors = stream.ErrorCount();
    if (!nesting || !stream.Expect(TextInputDataStream::kTOK_OpenBrace))
        return false;
    while (!stream.TestEndRecord()) {
        if (!readEntry())
            return false;
        stream.Expect(TextInputDataStream::kTOK_Semicolon);
    }
    stream.EndRecord();
    return stream.ErrorCount() == errors;
}

// ["<"] member {"," member} [[","] ">"]: Begin, then Member(i) before each.
// The brackets are optional when reading; without them the members end at
// the last one (a trailing comma then belongs to the enclosing list).
class TupleReader {
public:
    explicit TupleReader(TextInputDataStream& stream) : m_stream(stream), m_nesting(stream) {}
    bool Begin() {
        if (!m_nesting)
            return false;
        m_bracketed = m_stream.Accept(TextInputDataStream::kTOK_OpenAngle);
        return true;
    }
    bool Member(uint32_t index) { return index == 0 || m_stream.Expect(TextInputDataStream::kTOK_Comma); }
    bool End() {
        if (!m_bracketed)
            return true;
        m_stream.Accept(TextInputDataStream::kTOK_Comma);
        return m_stream.Expect(TextInputDataStream::kTOK_CloseAngle);
    }

private:
    TextInputDataStream& m_stream;
    TextInputDataStream::Nesting m_nesting;
    bool m_bracketed = false;
};

// Writes a table key as an entry key.
template <class K>
bool WriteKey(TextOutputDataStream& stream, const K& key);
}  // namespace text_detail

template <class T>
struct TextValue {
    static constexpr bool kSupported = std::is_arithmetic_v<T> || std::is_enum_v<T> || text_detail::Record<T> ||
                                       text_detail::ObjectPointer<T> || text_detail::RecordPointer<T>;

    static bool Write(TextOutputDataStream& stream, const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            stream.WriteBool(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) <= sizeof(float))
                stream.WriteFloat(value);
            else
                stream.WriteDouble(double(value));
        } else if constexpr (std::is_integral_v<T>) {
            if constexpr (std::is_signed_v<T>)
                stream.WriteInt(int64_t(value));
            else
                stream.WriteUInt(uint64_t(value));
        } else if constexpr (std::is_enum_v<T>) {
            return text_detail::WriteEnum(stream, typeid(T), int32_t(value));
        } else if constexpr (text_detail::ObjectPointer<T>) {
            return WriteRTTIObject(stream, const_cast<text_detail::Pointee<T>*>(value), stream.AttributeMask());
        } else if constexpr (text_detail::RecordPointer<T>) {
            using P = text_detail::Pointee<T>;
            if (value == nullptr) {
                stream.WriteNull();
                return true;
            }
            return text_detail::WriteRecord(stream, value, P::GetAttributeList(), text_detail::RecordName<P>());
        } else if constexpr (text_detail::Record<T>) {
            return text_detail::WriteRecord(stream, &value, T::GetAttributeList(), text_detail::RecordName<T>());
        } else {
            return text_detail::NoTextForm(stream, typeid(T));
        }
        return true;
    }

    static bool Read(TextInputDataStream& stream, T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return stream.ReadBool(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            if constexpr (sizeof(T) <= sizeof(float)) {
                return stream.ReadFloat(value);
            } else {
                double wide;
                if (!stream.ReadDouble(wide))
                    return false;
                value = T(wide);
                return true;
            }
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            int64_t wide;
            if (!stream.ReadInteger(wide, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
                return false;
            value = T(wide);
            return true;
        } else if constexpr (std::is_integral_v<T>) {
            uint64_t wide;
            if (!stream.ReadUnsigned(wide, std::numeric_limits<T>::max()))
                return false;
            value = T(wide);
            return true;
        } else if constexpr (std::is_enum_v<T>) {
            int32_t number;
            if (!text_detail::ReadEnum(stream, typeid(T), number))
                return false;
            value = T(number);
            return true;
        } else if constexpr (text_detail::ObjectPointer<T>) {
            using P = text_detail::Pointee<T>;
            RTTIObject* held = const_cast<P*>(value);
            RTTIObject* object = held;
            const bool ok = ReadObjectPointer(stream, P::StaticType(), object);
            text_detail::FreeReplaced(held, object);
            value = static_cast<P*>(object);
            return ok;
        } else if constexpr (text_detail::RecordPointer<T>) {
            using P = text_detail::Pointee<T>;
            if (stream.IsNull()) {
                text_detail::FreeOwned(value);
                return stream.ReadNull();
            }
            if (value == nullptr && (value = new P()) == nullptr)
                return false;
            return ReadStructAttributes(stream, const_cast<P*>(value), P::GetAttributeList());
        } else if constexpr (text_detail::Record<T>) {
            return ReadStructAttributes(stream, &value, T::GetAttributeList());
        } else {
            return text_detail::NoTextForm(stream, typeid(T));
        }
    }
};

// Declares a TextValue whose Write and Read are defined in a source file.
#define YX_TEXT_VALUE_DECLARE(Type)                                         \
    template <>                                                             \
    struct TextValue<Type> {                                                \
        static constexpr bool kSupported = true;                            \
        static bool Write(TextOutputDataStream& stream, const Type& value); \
        static bool Read(TextInputDataStream& stream, Type& value);         \
    };

template <>
struct TextValue<Name> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const Name& value) {
        stream.WriteName(value);
        return true;
    }
    static bool Read(TextInputDataStream& stream, Name& value) { return stream.ReadName(value); }
};

template <>
struct TextValue<String> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const String& value) {
        stream.WriteString(value.CStr(), int(value.Length()));
        return true;
    }
    static bool Read(TextInputDataStream& stream, String& value) { return stream.ReadString(value); }
};

YX_TEXT_VALUE_DECLARE(WString)
YX_TEXT_VALUE_DECLARE(vec2)
YX_TEXT_VALUE_DECLARE(vec3)
YX_TEXT_VALUE_DECLARE(vec4)
YX_TEXT_VALUE_DECLARE(quat)
YX_TEXT_VALUE_DECLARE(Euler)
YX_TEXT_VALUE_DECLARE(Box3)
YX_TEXT_VALUE_DECLARE(Sphere)
YX_TEXT_VALUE_DECLARE(OrientedBox3)
YX_TEXT_VALUE_DECLARE(Capsule)
YX_TEXT_VALUE_DECLARE(Plane)
YX_TEXT_VALUE_DECLARE(Color)
YX_TEXT_VALUE_DECLARE(AttributeCurve)
// An entity reference is written as the entity's name (text_data_hooks.h).
YX_TEXT_VALUE_DECLARE(EntityRef)

template <class E>
struct TextValue<Array<E>> {
    static constexpr bool kSupported = TextValue<E>::kSupported;

    static bool Write(TextOutputDataStream& stream, const Array<E>& values) {
        if (!stream.BeginList())
            return false;
        bool ok = true;
        for (const E& value : values)
            ok = TextValue<E>::Write(stream, value) && ok;
        stream.EndList();
        return ok;
    }

    static bool Read(TextInputDataStream& stream, Array<E>& values) {
        if (!values.MakeWritable()) {
            stream.ReportError("out of memory reading a list");
            return false;
        }
        uint32_t count = 0;
        const bool ok = text_detail::ReadListItems(stream, [&](uint32_t i) {
            if (i >= values.Count() && values.PushBack(E()) < 0) {
                stream.ReportError("list of more than %u elements", i);
                return false;
            }
            count = i + 1;
            return TextValue<E>::Read(stream, values[i]);
        });
        if (ok && count < values.Count())
            text_detail::CutList(values, count);
        return ok;
    }
};

template <class... T>
struct TextValue<Tuple<T...>> {
    static constexpr bool kSupported = (TextValue<T>::kSupported && ...);

    static bool Write(TextOutputDataStream& stream, const Tuple<T...>& value) {
        return WriteMembers(stream, value, std::index_sequence_for<T...>{});
    }
    static bool Read(TextInputDataStream& stream, Tuple<T...>& value) {
        return ReadMembers(stream, value, std::index_sequence_for<T...>{});
    }

private:
    template <size_t... I>
    static bool WriteMembers(TextOutputDataStream& stream, const Tuple<T...>& value, std::index_sequence<I...>) {
        if (!stream.BeginTuple())
            return false;
        bool ok = true;
        ((ok = TextValue<T>::Write(stream, value.template Get<I>()) && ok), ...);
        stream.EndTuple();
        return ok;
    }
    template <size_t... I>
    static bool ReadMembers(TextInputDataStream& stream, Tuple<T...>& value, std::index_sequence<I...>) {
        text_detail::TupleReader reader(stream);
        return reader.Begin() &&
               ((reader.Member(uint32_t(I)) && TextValue<T>::Read(stream, value.template Get<I>())) && ...) &&
               reader.End();
    }
};

namespace text_detail {
// "<" a "," b ">" of two members.
template <class A, class B>
bool WriteTwo(TextOutputDataStream& stream, const A& a, const B& b) {
    if (!stream.BeginTuple())
        return false;
    const bool first = TextValue<A>::Write(stream, a);
    const bool ok = TextValue<B>::Write(stream, b) && first;
    stream.EndTuple();
    return ok;
}
template <class A, class B>
bool ReadTwo(TextInputDataStream& stream, A& a, B& b) {
    TupleReader reader(stream);
    return reader.Begin() && TextValue<A>::Read(stream, a) && reader.Member(1) && TextValue<B>::Read(stream, b) &&
           reader.End();
}
}  // namespace text_detail

template <class A, class B>
struct TextValue<Pair<A, B>> {
    static constexpr bool kSupported = TextValue<A>::kSupported && TextValue<B>::kSupported;
    static bool Write(TextOutputDataStream& stream, const Pair<A, B>& value) {
        return text_detail::WriteTwo(stream, value.first, value.second);
    }
    static bool Read(TextInputDataStream& stream, Pair<A, B>& value) {
        return text_detail::ReadTwo(stream, value.first, value.second);
    }
};

template <class T>
struct TextValue<Range<T>> {
    static constexpr bool kSupported = TextValue<T>::kSupported;
    static bool Write(TextOutputDataStream& stream, const Range<T>& value) {
        return text_detail::WriteTwo(stream, value.min, value.max);
    }
    static bool Read(TextInputDataStream& stream, Range<T>& value) {
        return text_detail::ReadTwo(stream, value.min, value.max);
    }
};

// A further key type of tables: a type whose value reads as a key (its
// TextValue reads the one token before the "=") specialises this with
// kSupported and Write, which writes the key through WriteKey.
template <class K>
struct TextKey {
    static constexpr bool kSupported = false;
};

// Pairs of integers key tables as a tuple: "<first, second> = value".
template <class A, class B>
requires(std::is_integral_v<A>&& std::is_integral_v<B>) struct TextKey<Pair<A, B>> {
    static constexpr bool kSupported = true;
    static void Write(TextOutputDataStream& stream, const Pair<A, B>& key) {
        stream.WritePairKey(int64_t(key.first), int64_t(key.second));
    }
};

namespace text_detail {
// Keys of tables: names, texts, integers, enumerations and TextKey types.
template <class K>
constexpr bool kKeyType = std::is_same_v<K, Name> || std::is_same_v<K, String> || std::is_integral_v<K> ||
                          std::is_enum_v<K> || TextKey<K>::kSupported;

void WriteNumberKey(TextOutputDataStream& stream, int64_t key);
void WriteUnsignedKey(TextOutputDataStream& stream, uint64_t key);
void WriteEnumKey(TextOutputDataStream& stream, const std::type_info& type, int32_t key);

template <class K>
bool WriteKey(TextOutputDataStream& stream, const K& key) {
    if constexpr (std::is_same_v<K, Name>) {
        stream.WriteKey(key);
    } else if constexpr (std::is_same_v<K, String>) {
        stream.WriteKey(key.CStr(), int(key.Length()));
    } else if constexpr (TextKey<K>::kSupported) {
        TextKey<K>::Write(stream, key);
    } else if constexpr (std::is_enum_v<K>) {
        WriteEnumKey(stream, typeid(K), int32_t(key));
    } else if constexpr (std::is_signed_v<K>) {
        WriteNumberKey(stream, int64_t(key));
    } else {
        WriteUnsignedKey(stream, uint64_t(key));
    }
    return true;
}

// Writes the entries of a table (anything iterable as {key, value}).
template <class K, class V, class Table>
bool WriteTable(TextOutputDataStream& stream, const Table& table) {
    if constexpr (!kKeyType<K>) {
        return NoTextForm(stream, typeid(Table));
    } else {
        if (!stream.BeginKeyedBlock())
            return false;
        bool ok = true;
        for (const auto& entry : table) {
            WriteKey(stream, entry.key);
            ok = TextValue<V>::Write(stream, entry.value) && ok;
        }
        stream.EndKeyedBlock();
        return ok;
    }
}

// Reads entries into a table; slot(key) answers the value to read into
// (made when absent), or null when the table cannot take it.
template <class K, class V, class Table, class Slot>
bool ReadTable(TextInputDataStream& stream, Table& table, Slot&& slot) {
    if constexpr (!kKeyType<K>) {
        return NoTextForm(stream, typeid(Table));
    } else {
        return ReadKeyedItems(stream, [&] {
            K key{};
            if (!TextValue<K>::Read(stream, key))
                return false;
            stream.Expect(TextInputDataStream::kTOK_Equals);
            V* value = slot(key);
            if (value == nullptr) {
                stream.ReportError("table cannot take another entry");
                return false;
            }
            return TextValue<V>::Read(stream, *value);
        });
    }
}
}  // namespace text_detail

template <class K, class V, class H, class E>
struct TextValue<HashTable<K, V, H, E>> {
    using Table = HashTable<K, V, H, E>;
    static constexpr bool kSupported = text_detail::kKeyType<K> && TextValue<V>::kSupported;

    static bool Write(TextOutputDataStream& stream, const Table& table) {
        return text_detail::WriteTable<K, V>(stream, table);
    }
    // A key given twice in one text keeps the later value whole (a record
    // is not merged with the earlier one); entries from before the read
    // take only the fields the text names.
    static bool Read(TextInputDataStream& stream, Table& table) {
        HashTable<K, bool, H, E> seen;
        return text_detail::ReadTable<K, V>(stream, table, [&](const K& key) {
            V* value = table.FindOrInsert(key);
            if constexpr (std::is_move_assignable_v<V>) {
                if (value != nullptr && seen.Find(key) != nullptr)
                    *value = V();
            }
            seen.Set(key, true);
            return value;
        });
    }
};

template <class K, class V, class L>
struct TextValue<SortedArray<K, V, L>> {
    using Table = SortedArray<K, V, L>;
    static constexpr bool kSupported = text_detail::kKeyType<K> && TextValue<V>::kSupported;

    static bool Write(TextOutputDataStream& stream, const Table& table) {
        return text_detail::WriteTable<K, V>(stream, table);
    }
    static bool Read(TextInputDataStream& stream, Table& table) {
        return text_detail::ReadTable<K, V>(stream, table, [&](const K& key) { return SlotOf(table, key); });
    }
    // The value of key, inserted when absent; null when it cannot be.
    static V* SlotOf(Table& table, const K& key) {
        if (V* value = table.Find(key))
            return value;
        return table.Insert(key, V()) < 0 ? nullptr : table.Find(key);
    }
};

// The compiled form: numbers and other plain values as their bytes,
// records (by value or through a pointer) as nested CompiledAttributes
// that apply only the fields they name, arrays and tables element by
// element (below), anything else (texts, names, curves, tuples) as a value
// held in the record table and copied out on apply.
template <class T>
struct CompiledValue {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
        if constexpr (text_detail::ObjectPointer<T>) {
            using P = text_detail::Pointee<T>;
            return compiled_detail::CompileRecord(stream, data, records, &P::StaticType(), typeid(P), true);
        } else if constexpr (text_detail::RecordPointer<T>) {
            using P = text_detail::Pointee<T>;
            P::GetAttributeList();
            return compiled_detail::CompileRecord(stream, data, records, nullptr, typeid(P), true);
        } else if constexpr (text_detail::Record<T>) {
            T::GetAttributeList();  // lists are registered when first built
            return compiled_detail::CompileRecord(stream, data, records, nullptr, typeid(T), false);
        } else {
            T value{};
            if (!TextValue<T>::Read(stream, value))
                return false;
            if constexpr (std::is_trivially_copyable_v<T>)
                return data.Put(value);
            else
                return compiled_detail::PutRecord(data, records, Any::Make<T>(std::move(value)));
        }
    }

    // False when the bytes are not a value of T; a partly applied value
    // keeps what was applied.
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, T& value) {
        if constexpr (text_detail::ObjectPointer<T>) {
            using P = text_detail::Pointee<T>;
            RTTIObject* held = const_cast<P*>(value);
            RTTIObject* object = held;
            const bool ok = compiled_detail::ApplyObject(reader, records, P::StaticType(), object);
            text_detail::FreeReplaced(held, object);
            value = static_cast<P*>(object);
            return ok;
        } else if constexpr (text_detail::RecordPointer<T>) {
            using P = text_detail::Pointee<T>;
            uint8_t present;
            if (!reader.Get(present) || present > 1)
                return false;
            if (present == 0) {
                text_detail::FreeOwned(value);
                return true;
            }
            if (value == nullptr && (value = new P()) == nullptr)
                return false;
            return compiled_detail::ApplyRecord(reader, records, const_cast<P*>(value));
        } else if constexpr (text_detail::Record<T>) {
            return compiled_detail::ApplyRecord(reader, records, &value);
        } else if constexpr (std::is_trivially_copyable_v<T>) {
            return reader.Get(value);
        } else {
            const Any* held = compiled_detail::RecordAt(reader, records);
            const T* stored = held != nullptr ? held->Get<T>() : nullptr;
            if (stored == nullptr)
                return false;
            value = *stored;
            return true;
        }
    }
};

namespace compiled_detail {
// Compiles "[" items "]" as a count and each item's compiled form.
template <class CompileItem>
bool CompileList(TextInputDataStream& stream, CompiledAttributeData& data, CompileItem&& compileItem) {
    const uint32_t countAt = data.Size();
    uint32_t count = 0;
    if (!data.Put(count))
        return false;
    const bool ok = text_detail::ReadListItems(stream, [&](uint32_t) {
        ++count;
        return compileItem();
    });
    data.Patch(countAt, count);
    return ok;
}

// The count before compiled items, checked against the bytes left (every
// item takes at least one).
inline bool GetCount(CompiledDataReader& reader, uint32_t& count) {
    return reader.Get(count) && count <= reader.Remaining();
}
}  // namespace compiled_detail

// Arrays compile element by element, so that records and objects in them
// are made anew on every apply (never shared between objects).
template <class E>
struct CompiledValue<Array<E>> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
        return compiled_detail::CompileList(stream, data,
                                            [&] { return CompiledValue<E>::Compile(stream, data, records); });
    }
    // The array takes the count; elements it already had are applied to in
    // place.
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, Array<E>& values) {
        uint32_t count;
        if (!compiled_detail::GetCount(reader, count) || !values.MakeWritable())
            return false;
        if (!(count < values.Count() ? text_detail::CutList(values, count) : values.TryResize(count)))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (!CompiledValue<E>::Apply(reader, records, values[i]))
                return false;
        }
        return true;
    }
};

namespace compiled_detail {
// Tables compile entry by entry, as a count and (key, value) pairs, and
// apply by assigning the keys they name.
template <class K, class V>
bool CompileTable(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
    if constexpr (!text_detail::kKeyType<K>) {
        return text_detail::NoTextForm(stream, typeid(V));
    } else {
        const uint32_t countAt = data.Size();
        uint32_t count = 0;
        if (!data.Put(count))
            return false;
        const bool ok = text_detail::ReadKeyedItems(stream, [&] {
            ++count;
            if (!CompiledValue<K>::Compile(stream, data, records))
                return false;
            stream.Expect(TextInputDataStream::kTOK_Equals);
            return CompiledValue<V>::Compile(stream, data, records);
        });
        data.Patch(countAt, count);
        return ok;
    }
}

template <class K, class V, class Slot>
bool ApplyTable(CompiledDataReader& reader, const Array<Any>& records, Slot&& slot) {
    uint32_t count;
    if (!GetCount(reader, count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        K key{};
        if (!CompiledValue<K>::Apply(reader, records, key))
            return false;
        V* value = slot(key);
        if (value == nullptr || !CompiledValue<V>::Apply(reader, records, *value))
            return false;
    }
    return true;
}
}  // namespace compiled_detail

template <class K, class V, class H, class E>
struct CompiledValue<HashTable<K, V, H, E>> {
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
        return compiled_detail::CompileTable<K, V>(stream, data, records);
    }
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, HashTable<K, V, H, E>& table) {
        return compiled_detail::ApplyTable<K, V>(reader, records,
                                                 [&](const K& key) { return table.FindOrInsert(key); });
    }
};

template <class K, class V, class L>
struct CompiledValue<SortedArray<K, V, L>> {
    using Table = SortedArray<K, V, L>;
    static bool Compile(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) {
        return compiled_detail::CompileTable<K, V>(stream, data, records);
    }
    static bool Apply(CompiledDataReader& reader, const Array<Any>& records, Table& table) {
        return compiled_detail::ApplyTable<K, V>(reader, records,
                                                 [&](const K& key) { return TextValue<Table>::SlotOf(table, key); });
    }
};

}  // namespace Yx
