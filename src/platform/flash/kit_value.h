// The values of a movie's variables, and the tree they live in.
//
// A value is undefined, null, a Boolean, a number (64-bit float), a string
// (UTF-16 in char16_t), an array of values or an object. An object's members
// are variables: each a node with its value and flags, which a variable
// reference (VarRef) holds on to, so that a set through a reference that
// outlived its variable finds the node marked removed and does nothing.
//
// Objects are made only along variable paths (at most 16 deep); arrays hold
// scalars. Storage comes from the kit's allocator; operations that allocate
// answer false (or null) and change nothing when memory runs out.
// Not thread-safe: the view's owner guards the tree.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_memory.h"

namespace Yx::flashkit {

class VarNode;

class Value {
public:
    enum class Kind : uint8_t { kUndefined, kNull, kBool, kNumber, kString, kArray, kObject };

    Value() = default;
    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { SetUndefined(); }

    static Value Null();
    static Value Bool(bool value);
    static Value Number(double value);

    void SetUndefined();
    void SetNull();
    void SetBool(bool value);
    void SetNumber(double value);
    bool SetString(std::u16string_view text);
    // From UTF-8; an invalid sequence becomes U+FFFD.
    bool SetStringUtf8(std::string_view text);
    // An array of count undefined elements.
    bool SetArray(uint32_t count = 0);
    // An object without members.
    bool SetObject();
    // A deep copy (an object's members become new variables).
    bool CopyFrom(const Value& other);

    Kind GetKind() const { return m_kind; }
    bool IsUndefined() const { return m_kind == Kind::kUndefined; }
    bool IsScalar() const { return m_kind != Kind::kArray && m_kind != Kind::kObject; }
    bool BoolValue() const { return m_kind == Kind::kBool && m_bool; }
    double NumberValue() const { return m_kind == Kind::kNumber ? m_number : 0.0; }
    std::u16string_view StringValue() const;
    // true, a number other than 0 and NaN, a non-empty string, an array or
    // an object.
    bool IsTruthy() const;

    // ---- Arrays (0 elements and null for other kinds).
    uint32_t ArrayCount() const;
    Value* Element(uint32_t index);
    const Value* Element(uint32_t index) const;
    // Grows with undefined elements or cuts.
    bool ResizeArray(uint32_t count);

    // ---- Objects (nothing for other kinds).
    uint32_t MemberCount() const;
    std::string_view MemberName(uint32_t index) const;
    VarNode* MemberNode(uint32_t index) const;
    VarNode* FindMember(std::string_view name) const;
    // A new variable (undefined) named name; null when memory runs out.
    VarNode* AddMember(std::string_view name);
    // Unlinks the member and marks it (and what it holds) removed.
    bool RemoveMember(std::string_view name);

    // The text a value shows (strings as UTF-8, numbers at full precision,
    // "true" and "false", "null"; undefined, arrays and objects as "").
    bool AppendText(KitString& out) const;

private:
    struct StringData {
        char16_t* units;
        uint32_t length;
    };
    struct ArrayData;
    struct ObjectData;

    void MoveFrom(Value& other);

    Kind m_kind = Kind::kUndefined;
    union {
        bool m_bool;
        double m_number;
        StringData m_string;
        ArrayData* m_array;
        ObjectData* m_object = nullptr;
    };
};

// One variable: a member of an object. Held by its object and by the
// references made to it; the last release frees it.
class VarNode final : public KitObject {
public:
    Value value;
    bool readOnly = false;
    // Named by the movie description.
    bool declared = false;
    // Unlinked from its object (or its object's variable was): sets do nothing.
    bool removed = false;
    // A text field or widget of the view follows it.
    bool watched = false;
    // Listed among the view's undeclared writes.
    bool recorded = false;
    // An oversize array set was logged.
    bool oversizeLogged = false;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Marks this variable and every variable its value holds removed.
    void MarkRemoved();

private:
    std::atomic<int32_t> m_references{1};
};

// A variable path: at most kMaxLength bytes of at most kMaxParts parts of
// [A-Za-z0-9_$] joined by "."; a first part "_root" or "_global" names the
// object the rest starts from (the root by default).
struct VariablePath {
    static constexpr uint32_t kMaxLength = 255;
    static constexpr uint32_t kMaxParts = 16;

    bool global = false;
    uint32_t count = 0;
    std::string_view parts[kMaxParts];

    // False (and count 0) for anything else.
    bool Parse(std::string_view path);
};

// The root and "_global" objects of one view.
class VariableTree {
public:
    // False when memory runs out.
    bool Init();

    // The variable at path, or null.
    VarNode* Find(const VariablePath& path) const;
    // The variable at path, made (undefined) when absent together with the
    // objects on the way; an undefined or null variable on the way becomes
    // an object unless it is read-only. Null when a variable on the way
    // holds another kind, or memory runs out. created tells whether any
    // variable on the path was made.
    VarNode* FindOrCreate(const VariablePath& path, bool* created);
    // False when there is no such variable.
    bool Remove(const VariablePath& path);

    const Value& Root() const { return m_root; }
    const Value& Global() const { return m_global; }

private:
    const Value& Base(const VariablePath& path) const { return path.global ? m_global : m_root; }
    Value& Base(const VariablePath& path) { return path.global ? m_global : m_root; }

    Value m_root;
    Value m_global;
};

}  // namespace Yx::flashkit
