// Any: a shared, reference-counted holder of one value of any type.
//
// Copying an Any shares its holder; the holder is deleted with its last
// reference. Holders are allocated under the "Object" memory tag (or the one
// Make is given) and never change their value, so an Any may be read from
// several threads; one Any object itself must not be assigned while another
// thread reads it.
#pragma once
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "core/memory_tag.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

class RTTIType;

namespace any_detail {
// T has a type record of its own (T::StaticType).
template <class T>
concept Reflected = requires {
    { T::StaticType() } -> std::same_as<const RTTIType&>;
};
// The record of T, of the class T points to, or null.
template <class T>
const RTTIType* RecordOf() {
    if constexpr (std::is_pointer_v<T>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (Reflected<Pointee>)
            return &Pointee::StaticType();
        else
            return nullptr;
    } else if constexpr (Reflected<T>) {
        return &T::StaticType();
    } else {
        return nullptr;
    }
}
bool RecordMatches(const RTTIType* record, const std::type_info& typeInfo);
void* AllocateHolder(size_t size, size_t alignment, uint32_t memoryTag);
void FreeHolder(void* block);
}  // namespace any_detail

class Any {
public:
    // Flag bits of a holder.
    enum : uint8_t {
        kSecondType = 1,  // the second identity is valid
        kPointer = 2,     // the value is a pointer (the record is its pointee's)
    };

    // The holder's fixed part; the value follows in _TypedHolder.
    struct _Holder {
        std::atomic<int32_t> refs{1};
        const std::type_info* type = nullptr;
        // An enumeration also answers to its underlying integer type.
        const std::type_info* secondType = nullptr;
        // The value's reflected type record (or its pointee's), or null.
        const RTTIType* record = nullptr;
        uint8_t flags = 0;

        virtual ~_Holder() = default;
        virtual const void* Value() const = 0;
    };

    template <class T>
    struct _TypedHolder final : _Holder {
        explicit _TypedHolder(T v) : value(std::move(v)) {
            type = &typeid(T);
            record = any_detail::RecordOf<T>();
            if constexpr (std::is_pointer_v<T>)
                flags |= kPointer;
            if constexpr (std::is_enum_v<T>) {
                secondType = &typeid(std::underlying_type_t<T>);
                flags |= kSecondType;
            }
        }
        const void* Value() const override { return &value; }
        T value;
    };

    Any() = default;
    Any(const Any& other) : m_holder(other.m_holder) { AddRef(); }
    Any(Any&& other) noexcept : m_holder(std::exchange(other.m_holder, nullptr)) {}
    ~Any() { Release(); }
    Any& operator=(const Any& other) {
        Assign(other);
        return *this;
    }
    Any& operator=(Any&& other) noexcept {
        if (this != &other) {
            Release();
            m_holder = std::exchange(other.m_holder, nullptr);
        }
        return *this;
    }

    // Shares other's holder and releases the one held before (safe when both
    // are the same).
    void Assign(const Any& other) {
        if (other.m_holder != nullptr)
            other.m_holder->refs.fetch_add(1, std::memory_order_relaxed);
        Release();
        m_holder = other.m_holder;
    }
    void Reset() {
        Release();
        m_holder = nullptr;
    }

    // A new holder of value (empty when allocation fails), counted under
    // memoryTag.
    template <class T>
    static Any Make(T value, uint32_t memoryTag = kMEMTAG_Object) {
        using V = std::remove_cvref_t<T>;
        Any any;
        void* block = any_detail::AllocateHolder(sizeof(_TypedHolder<V>), alignof(_TypedHolder<V>), memoryTag);
        if (block != nullptr)
            any.m_holder = ::new (block) _TypedHolder<V>(std::move(value));
        return any;
    }
    static Any MakeFloat(float value) { return Make(value); }
    static Any MakeVec2(const vec2& value) { return Make(value); }
    static Any MakeVec3(const vec3& value) { return Make(value); }
    static Any MakeVec4(const vec4& value) { return Make(value); }

    bool IsEmpty() const { return m_holder == nullptr; }
    // The held value's identity, or null when empty.
    const std::type_info* TypeInfo() const { return m_holder ? m_holder->type : nullptr; }
    const RTTIType* Record() const { return m_holder ? m_holder->record : nullptr; }
    int32_t RefCount() const { return m_holder ? m_holder->refs.load(std::memory_order_relaxed) : 0; }
    bool SharesHolderWith(const Any& other) const { return m_holder == other.m_holder; }

    // True when the value is exactly a T.
    template <class T>
    bool IsExactly() const {
        return m_holder != nullptr && *m_holder->type == typeid(T);
    }
    // False when empty; true when the value is a T, an enumeration whose
    // underlying type is T, or of a reflected class that is or derives from
    // T (values answer for classes, pointers for pointers). No value or range
    // check.
    template <class T>
    bool IsType() const {
        if (m_holder == nullptr)
            return false;
        if (*m_holder->type == typeid(T))
            return true;
        if ((m_holder->flags & kSecondType) && *m_holder->secondType == typeid(T))
            return true;
        // A reflected value must not answer for a pointer type or the other
        // way round: Read would copy the wrong bytes.
        if (m_holder->record != nullptr && ((m_holder->flags & kPointer) != 0) == std::is_pointer_v<T>)
            return any_detail::RecordMatches(m_holder->record, typeid(T));
        return false;
    }

    // The held value when it is exactly a T (or T is an enumeration's
    // underlying type), else null. Valid while this Any holds the holder.
    template <class T>
    const T* Get() const {
        if (m_holder == nullptr)
            return nullptr;
        if (*m_holder->type == typeid(T) || ((m_holder->flags & kSecondType) && *m_holder->secondType == typeid(T)))
            return static_cast<const T*>(m_holder->Value());
        return nullptr;
    }

    // Copies the value into out when IsType<T>(); a reflected class is read
    // through its base (reflected classes keep their bases at offset 0).
    template <class T>
    bool Read(T& out) const {
        if (const T* value = Get<T>()) {
            out = *value;
            return true;
        }
        if (!IsType<T>())
            return false;
        if constexpr (std::is_pointer_v<T>) {
            void* raw;
            std::memcpy(&raw, m_holder->Value(), sizeof raw);
            out = static_cast<T>(raw);
        } else {
            out = *static_cast<const T*>(m_holder->Value());
        }
        return true;
    }

private:
    void AddRef() {
        if (m_holder != nullptr)
            m_holder->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() {
        if (m_holder != nullptr && m_holder->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            m_holder->~_Holder();
            any_detail::FreeHolder(m_holder);
        }
    }

    _Holder* m_holder = nullptr;
};

}  // namespace Yx
