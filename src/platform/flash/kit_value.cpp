/*
 * Keeps script variables as trees of tagged values. A value owns its string, array or object
 * outright; an object's members point to reference-counted nodes, and each node holds the next
 * value down. The setters that allocate build the new content before releasing the old, so running
 * out of memory leaves the value as it was. VariablePath splits a dotted name, and VariableTree
 * walks its parts from one of two base objects, which Init must have made before anything can be
 * created under them.
 */
#include "platform/flash/kit_value.h"

#include <cmath>
#include <cstring>

#include "core/hash.h"
#include "platform/flash/kit_text.h"

namespace Yx::flashkit {

struct Value::ArrayData : KitObject {
    KitArray<Value> elements;
};

// Nodes are allocated apart from the member array, so a VarNode pointer stays good when the array
// grows or its entries move.
struct Value::ObjectData : KitObject {
    struct Member {
        KitString name;
        uint32_t hash = 0;
        VarNode* node = nullptr;

        Member() = default;
        Member(Member&& other) noexcept
            : name(std::move(other.name)), hash(other.hash), node(std::exchange(other.node, nullptr)) {}
        // The node being overwritten leaves the object here, so it goes through Drop just as it
        // would in the destructor.
        Member& operator=(Member&& other) noexcept {
            if (this != &other) {
                Drop();
                name = std::move(other.name);
                hash = other.hash;
                node = std::exchange(other.node, nullptr);
            }
            return *this;
        }
        ~Member() { Drop(); }
        // Marks before releasing: someone else may hold a reference, and the flag is how that
        // holder learns the variable has left its object.
        void Drop() {
            if (node != nullptr) {
                node->MarkRemoved();
                node->Release();
                node = nullptr;
            }
        }
    };
    KitArray<Member> members;

    // A linear search that compares hashes first, so the text is compared only on a hash match.
    // The first match wins; -1 means none.
    int32_t Find(std::string_view name) const {
        const uint32_t hash = HashStringN(name.data(), name.size());
        for (uint32_t i = 0; i < members.Count(); ++i) {
            if (members[i].hash == hash && members[i].name == name)
                return int32_t(i);
        }
        return -1;
    }
};

Value::Value(Value&& other) noexcept { MoveFrom(other); }

// The self check matters because SetUndefined would free the content about to be moved. For the
// same reason other must not lie inside this value's own array or object; CopyFrom handles that
// case.
Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        SetUndefined();
        MoveFrom(other);
    }
    return *this;
}

// Overwrites the content without freeing it, so this value must own nothing on entry: it is either
// just constructed or just cleared by SetUndefined.
void Value::MoveFrom(Value& other) {
    m_kind = other.m_kind;
    switch (m_kind) {
        case Kind::kBool:
            m_bool = other.m_bool;
            break;
        case Kind::kNumber:
            m_number = other.m_number;
            break;
        case Kind::kString:
            m_string = other.m_string;
            break;
        case Kind::kArray:
            m_array = other.m_array;
            break;
        case Kind::kObject:
            m_object = other.m_object;
            break;
        default:
            m_object = nullptr;
            break;
    }
    // Ownership has passed over; leaving the old kind in place would have both values free the
    // same block.
    other.m_kind = Kind::kUndefined;
    other.m_object = nullptr;
}

Value Value::Null() {
    Value value;
    value.SetNull();
    return value;
}

Value Value::Bool(bool flag) {
    Value value;
    value.SetBool(flag);
    return value;
}

Value Value::Number(double number) {
    Value value;
    value.SetNumber(number);
    return value;
}

// The one place that frees a value's content. Deleting an object also marks its nodes removed,
// through each member's Drop.
void Value::SetUndefined() {
    switch (m_kind) {
        case Kind::kString:
            KitFree(m_string.units);
            break;
        case Kind::kArray:
            delete m_array;
            break;
        case Kind::kObject:
            delete m_object;
            break;
        default:
            break;
    }
    m_kind = Kind::kUndefined;
    m_object = nullptr;
}

void Value::SetNull() {
    SetUndefined();
    m_kind = Kind::kNull;
}

void Value::SetBool(bool value) {
    SetUndefined();
    m_kind = Kind::kBool;
    m_bool = value;
}

// A number owns nothing, so replacing one number with another skips the release.
void Value::SetNumber(double value) {
    if (m_kind != Kind::kNumber)
        SetUndefined();
    m_kind = Kind::kNumber;
    m_number = value;
}

bool Value::SetString(std::u16string_view text) {
    // The bound leaves room for the terminator and keeps the length within 32 bits. "abc" takes 4
    // units (8 bytes) and is stored with length 3.
    if (text.size() >= KitArray<char16_t>::kMaxCount)
        return false;
    auto* units = static_cast<char16_t*>(KitAlloc((text.size() + 1) * sizeof(char16_t)));
    if (units == nullptr)
        return false;
    std::memcpy(units, text.data(), text.size() * sizeof(char16_t));  // text may lie in this value
    units[text.size()] = u'\0';
    SetUndefined();
    m_kind = Kind::kString;
    m_string = {units, uint32_t(text.size())};
    return true;
}

bool Value::SetStringUtf8(std::string_view text) {
    KitString16 converted;
    return Utf8To16(text, converted) && SetString(converted.View());
}

bool Value::SetArray(uint32_t count) {
    auto* array = new ArrayData;
    // The kit's new answers null instead of throwing, so array may be null on the failure path;
    // delete accepts that.
    if (array == nullptr || !array->elements.Resize(count)) {
        delete array;
        return false;
    }
    SetUndefined();
    m_kind = Kind::kArray;
    m_array = array;
    return true;
}

bool Value::SetObject() {
    auto* object = new ObjectData;
    if (object == nullptr)
        return false;
    SetUndefined();
    m_kind = Kind::kObject;
    m_object = object;
    return true;
}

// Makes a deep copy in a local value and moves it in at the end. A failure halfway therefore
// changes nothing, and other may be an element or member of this value. If this value was an
// object, its old nodes are marked removed even where the copy has members of the same names.
bool Value::CopyFrom(const Value& other) {
    if (&other == this)
        return true;
    Value copy;
    switch (other.m_kind) {
        case Kind::kUndefined:
            break;
        case Kind::kNull:
            copy.SetNull();
            break;
        case Kind::kBool:
            copy.SetBool(other.m_bool);
            break;
        case Kind::kNumber:
            copy.SetNumber(other.m_number);
            break;
        case Kind::kString:
            if (!copy.SetString(other.StringValue()))
                return false;
            break;
        case Kind::kArray:
            if (!copy.SetArray(other.ArrayCount()))
                return false;
            for (uint32_t i = 0; i < other.ArrayCount(); ++i) {
                if (!copy.Element(i)->CopyFrom(*other.Element(i)))
                    return false;
            }
            break;
        case Kind::kObject:
            if (!copy.SetObject())
                return false;
            // Each member gets a new node and only its value is copied; flags such as readOnly
            // stay behind with the source's node.
            for (uint32_t i = 0; i < other.MemberCount(); ++i) {
                VarNode* node = copy.AddMember(other.MemberName(i));
                if (node == nullptr || !node->value.CopyFrom(other.MemberNode(i)->value))
                    return false;
            }
            break;
    }
    *this = std::move(copy);
    return true;
}

// The view points into this value's own block and is good only until the value is changed or
// destroyed.
std::u16string_view Value::StringValue() const {
    return m_kind == Kind::kString ? std::u16string_view(m_string.units, m_string.length) : std::u16string_view();
}

bool Value::IsTruthy() const {
    switch (m_kind) {
        case Kind::kBool:
            return m_bool;
        case Kind::kNumber:
            // NaN compares unequal to 0.0, so without its own test it would count as true.
            return m_number != 0.0 && !std::isnan(m_number);
        case Kind::kString:
            // Only the length counts: the texts "0" and "false" are both true. Arrays and objects
            // are true even when empty.
            return m_string.length > 0;
        case Kind::kArray:
        case Kind::kObject:
            return true;
        default:
            return false;
    }
}

uint32_t Value::ArrayCount() const { return m_kind == Kind::kArray ? m_array->elements.Count() : 0; }

// ArrayCount is 0 for every other kind, so this one comparison covers both a wrong kind and an
// index out of range.
Value* Value::Element(uint32_t index) { return index < ArrayCount() ? &m_array->elements[index] : nullptr; }

const Value* Value::Element(uint32_t index) const { return index < ArrayCount() ? &m_array->elements[index] : nullptr; }

bool Value::ResizeArray(uint32_t count) { return m_kind == Kind::kArray && m_array->elements.Resize(count); }

uint32_t Value::MemberCount() const { return m_kind == Kind::kObject ? m_object->members.Count() : 0; }

std::string_view Value::MemberName(uint32_t index) const {
    return index < MemberCount() ? m_object->members[index].name.View() : std::string_view();
}

VarNode* Value::MemberNode(uint32_t index) const {
    return index < MemberCount() ? m_object->members[index].node : nullptr;
}

// The node is borrowed: no reference is added, so a caller that keeps it must take its own.
VarNode* Value::FindMember(std::string_view name) const {
    if (m_kind != Kind::kObject)
        return nullptr;
    const int32_t index = m_object->Find(name);
    return index < 0 ? nullptr : m_object->members[uint32_t(index)].node;
}

// Does not look for an existing member of that name. A duplicate would be hidden behind the first
// one in Find, so callers look first, as FindOrCreate does.
VarNode* Value::AddMember(std::string_view name) {
    if (m_kind != Kind::kObject)
        return nullptr;
    ObjectData::Member member;
    member.hash = HashStringN(name.data(), name.size());
    member.node = new VarNode;
    // On failure the local member's destructor releases the node.
    if (member.node == nullptr || !member.name.Assign(name))
        return nullptr;
    // Read before the move, which sets member.node to null.
    VarNode* node = member.node;
    return m_object->members.PushBack(std::move(member)) ? node : nullptr;
}

bool Value::RemoveMember(std::string_view name) {
    if (m_kind != Kind::kObject)
        return false;
    const int32_t index = m_object->Find(name);
    if (index < 0)
        return false;
    m_object->members.RemoveAt(uint32_t(index));
    return true;
}

bool Value::AppendText(KitString& out) const {
    switch (m_kind) {
        case Kind::kNull:
            return out.Append("null", 4);
        case Kind::kBool:
            return m_bool ? out.Append("true", 4) : out.Append("false", 5);
        case Kind::kNumber: {
            char text[kNumberTextSize];
            return out.Append(text, FormatNumber(m_number, text));
        }
        case Kind::kString: {
            KitString utf8;
            return Utf16To8(StringValue(), utf8) && out.Append(utf8.View());
        }
        // Undefined, arrays and objects add no text and still count as success.
        default:
            return true;
    }
}

// Goes down through nested objects, because a held node keeps its whole subtree alive and a holder
// of a deeper node must see the flag too.
void VarNode::MarkRemoved() {
    removed = true;
    for (uint32_t i = 0; i < value.MemberCount(); ++i)
        value.MemberNode(i)->MarkRemoved();
}

// Splits at dots and takes a leading _root or _global as the choice of base, not as a part:
// "_global.a.b" gives global with parts a and b, and "_root.a" gives just a. Go by the answer and
// not by count, which may already be above 0 when a later character is refused.
bool VariablePath::Parse(std::string_view path) {
    count = 0;
    global = false;
    if (path.empty() || path.size() > kMaxLength)
        return false;
    uint32_t parts = 0;
    size_t start = 0;
    // Runs one step past the end so that the end of the text closes the last part just as a dot
    // does.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '.') {
            const char c = path[i];
            const bool allowed =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
            if (!allowed)
                return false;
            continue;
        }
        // An empty part is refused, as in ".a", "a..b" or "a.". The local parts also counts the
        // prefix, so _root uses up one of the kMaxParts.
        if (i == start || parts == kMaxParts)
            return false;
        const std::string_view part = path.substr(start, i - start);
        if (parts == 0 && (part == "_root" || part == "_global"))
            global = part == "_global";
        else
            this->parts[count++] = part;
        ++parts;
        start = i + 1;
    }
    // A prefix alone names no variable.
    if (count == 0) {
        global = false;
        return false;
    }
    return true;
}

// Both bases must be objects from the start: FindOrCreate refuses to turn a base into one, since
// no node stands above it.
bool VariableTree::Init() { return m_root.SetObject() && m_global.SetObject(); }

// A part below something that is not an object ends the search, because FindMember answers null
// for other kinds.
VarNode* VariableTree::Find(const VariablePath& path) const {
    const Value* object = &Base(path);
    VarNode* node = nullptr;
    for (uint32_t i = 0; i < path.count; ++i) {
        node = object->FindMember(path.parts[i]);
        if (node == nullptr)
            return nullptr;
        object = &node->value;
    }
    return node;
}

// Walks like Find but adds what is missing. For a.b in an empty tree, a is added with an undefined
// value, the next step turns that value into an object, and b is added inside it.
VarNode* VariableTree::FindOrCreate(const VariablePath& path, bool* created) {
    if (created != nullptr)
        *created = false;
    Value* object = &Base(path);
    VarNode* node = nullptr;
    for (uint32_t i = 0; i < path.count; ++i) {
        if (object->GetKind() != Value::Kind::kObject) {
            // Only an undefined or null value may become an object, and only if its node is not
            // readOnly; a number or string on the way stops the walk instead of being overwritten.
            const bool empty = object->GetKind() == Value::Kind::kUndefined || object->GetKind() == Value::Kind::kNull;
            if (!empty || node == nullptr || node->readOnly || !object->SetObject())
                return nullptr;
        }
        VarNode* member = object->FindMember(path.parts[i]);
        if (member == nullptr) {
            member = object->AddMember(path.parts[i]);
            if (member == nullptr)
                return nullptr;
            // Set when a node is added at any level, not just the last. Nodes added before a later
            // failure stay in the tree, so created can be true with a null answer.
            if (created != nullptr)
                *created = true;
        }
        node = member;
        object = &node->value;
    }
    return node;
}

bool VariableTree::Remove(const VariablePath& path) {
    if (path.count == 0)
        return false;
    Value* object = &Base(path);
    // Stops at the parent of the last part: for a.b.c it steps through a and b, then removes c
    // from b's object. The check for count 0 above keeps count - 1 from wrapping.
    for (uint32_t i = 0; i + 1 < path.count; ++i) {
        VarNode* node = object->FindMember(path.parts[i]);
        if (node == nullptr)
            return false;
        object = &node->value;
    }
    return object->RemoveMember(path.parts[path.count - 1]);
}

}  // namespace Yx::flashkit
