// Attribute: the reflected description of one field of a class (a prototype
// key): its name, flags, help and hint texts, default, minimum and maximum,
// and its place in the object.
//
// Every attribute ever built is entered in one global list and deleted with
// it at process exit; nothing else deletes attributes, and attribute lists
// only point to them. Attributes are built under the reflection lock and not
// changed once their class's list is published, so they may be read from any
// thread.
//
// The object an attribute reads or writes is passed as the address of the
// object whose attribute list holds the attribute. Reflected classes keep
// their reflected base at offset 0, so an inherited attribute reads the same
// address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "core/name.h"
#include "core/string.h"
#include "object/reflection/any.h"

namespace Yx {

template <typename T>
class Array;
class TextInputDataStream;
class TextOutputDataStream;
class CompiledAttributeData;

// Flag word bits.
enum AttributeFlag : uint32_t {
    // Set by the constructor's flag argument; marks keys that are not plain
    // stored data (derived values, editor metadata).
    kATTR_Extra = 0x1,
    // Read from text data; attributes derived from others clear it.
    kATTR_Read = 0x2,
    // Written by text output: the writers pass this as their mask.
    kATTR_Write = 0x4,
    // Set on every attribute; nothing tests it.
    kATTR_Reserved8 = 0x8,
    // Written directly, without suspending the writer's settings around it.
    kATTR_WriteDirect = 0x10,
    // Not written while it holds its default, unless the stream writes defaults.
    kATTR_SkipDefault = 0x20,
    // Kinds, added by the templates.
    kATTR_Typed = 0x10000,
    kATTR_Accessor = 0x20000,
    kATTR_FixedArray = 0x40000,
    kATTR_Structured = 0x200000,  // a member that is itself a reflected record
    kATTR_Member = 0x800000,      // a plain member at a fixed place
    // The flag word after construction: 30 (31 with the flag argument).
    kATTR_DefaultFlags = kATTR_Read | kATTR_Write | kATTR_Reserved8 | kATTR_WriteDirect,
};

class Attribute {
public:
    // Interns the name; flags kATTR_DefaultFlags, plus kATTR_Extra when flag
    // is set; empty texts and values; enters the global list.
    explicit Attribute(const char* name, bool flag = false);
    Attribute& operator=(const Attribute&) = delete;

    // Layout word: the member's offset in the low 18 bits, its size above.
    static constexpr uint32_t kOffsetBits = 18;
    static constexpr uint32_t kMaxOffset = (1u << kOffsetBits) - 1;
    static constexpr uint32_t kMaxSize = (1u << (32 - kOffsetBits)) - 1;

    const Name& GetName() const { return m_name; }
    const char* CStr() const { return m_name.CStr(); }

    uint32_t Flags() const { return m_flags; }
    // True when every bit of mask is set.
    bool HasFlags(uint32_t mask) const { return (m_flags & mask) == mask; }
    Attribute& SetFlags(uint32_t flags) {
        m_flags = flags;
        return *this;
    }
    Attribute& AddFlags(uint32_t flags) {
        m_flags |= flags;
        return *this;
    }
    Attribute& ClearFlags(uint32_t flags) {
        m_flags &= ~flags;
        return *this;
    }

    const String& Description() const { return m_description; }
    const String& Hint() const { return m_hint; }
    // Replaces the help text.
    Attribute& SetDescription(const char* text);
    // Appends to the hint text (editor hints such as "ControllingActor:Name").
    Attribute& AppendDescription(const char* text);

    const Any& Default() const { return m_default; }
    const Any& Minimum() const { return m_minimum; }
    const Any& Maximum() const { return m_maximum; }
    Attribute& SetDefault(const Any& value);
    Attribute& SetMinimum(const Any& value);
    Attribute& SetMaximum(const Any& value);

    uint32_t Layout() const { return m_layout; }
    uint32_t Offset() const { return m_layout & kMaxOffset; }
    uint32_t Size() const { return m_layout >> kOffsetBits; }

    // The attribute's class with its value type ("TypedAttribute<float>"),
    // a fixed text per class: layout signatures of munged data hash it, so
    // it must not depend on the compiler's own names.
    virtual const char* ClassName() const = 0;

    // ---- Value operations.
    // The type of the value (for a fixed array, Array of its element type).
    virtual const std::type_info& ValueType() const = 0;
    // The value as a new holder.
    virtual Any GetAny(const void* object) const = 0;
    // Sets the value and answers true only when value holds exactly the
    // value type; otherwise the object is left as it was.
    virtual bool SetAny(void* object, const Any& value) const = 0;
    // True when a default is declared and the value equals it.
    virtual bool IsDefault(const void* object) const = 0;
    // The value becomes a copy of *value, which is of the value type.
    virtual void SetValue(void* object, const void* value) const = 0;
    // A copy of this attribute with another default (entered in the global
    // list like every attribute).
    virtual Attribute* CloneWithDefault(const Any& value) const = 0;
    // True when data cannot set the value (an accessor without a setter).
    virtual bool IsReadOnly() const { return false; }

    // ---- Text data. The text format implements these for every value kind;
    // the base reports the attribute as unsupported and fails.
    // Writes the value held by value.
    virtual bool WriteAnyText(TextOutputDataStream& stream, const Any& value) const;
    // Writes the object's value.
    virtual bool WriteText(TextOutputDataStream& stream, const void* object) const;
    // Reads a value into a new holder that value then refers to.
    virtual bool ReadAnyText(TextInputDataStream& stream, Any& value) const;
    // Reads the object's value.
    virtual bool ReadText(TextInputDataStream& stream, void* object) const;

    // ---- Compiled data (prototype compilation), same arrangement.
    // Reads a value from text and appends its compiled bytes to data (and
    // any records it needs to records); true on success.
    virtual bool ReadCompiled(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>& records) const;
    // Applies compiled bytes to the object; answers the bytes consumed, 0 on
    // failure.
    virtual uint32_t ApplyCompiled(void* object, const uint8_t* data, uint32_t size, const Array<Any>& records) const;

    // Number of attributes in the global list.
    static uint32_t RegistryCount();

    // Attributes are counted under the "Attribute" memory tag; a failed
    // allocation yields null.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    // Copies the name (shared), flags, both texts, the three values (shared)
    // and the layout word, and enters the copy in the global list.
    Attribute(const Attribute& other);
    // Deleted only by the global list, at exit.
    virtual ~Attribute();

    // Packs offset and size into the layout word. Asserts and reports when
    // either does not fit; a reflected class is limited to 2^18 bytes.
    void SetLayout(size_t offset, size_t size);
    // The member at Offset() in object.
    template <class T>
    T* At(void* object) const {
        return reinterpret_cast<T*>(static_cast<char*>(object) + Offset());
    }
    template <class T>
    const T* At(const void* object) const {
        return reinterpret_cast<const T*>(static_cast<const char*>(object) + Offset());
    }
    // CloneWithDefault of a concrete attribute class.
    template <class Self>
    static Attribute* CloneAs(const Self& self, const Any& value) {
        Self* copy = new Self(self);
        if (copy != nullptr)
            copy->SetDefault(value);
        return copy;
    }
    // The unsupported-operation report of the text and compiled slots.
    bool ReportUnsupported(const char* operation) const;

private:
    friend struct AttributeRegistry;
    void AddToRegistry();

    Name m_name;
    uint32_t m_flags;
    uint32_t m_layout = 0;
    String m_description;
    String m_hint;
    Any m_default;
    Any m_minimum;
    Any m_maximum;
};

}  // namespace Yx
