// PrototypeVisitor: walks the attribute values a prototype gives its
// components, without making an entity: one call per component, then one
// per value, in the prototype's order (inherited components first).
//
// A value of an integer attribute (signed or unsigned, 8 to 64 bits) comes
// to OnInteger when its text reads as an integer; every other value comes to
// OnText with the text it was written with (an enumeration's value name, a
// number, a record), for the visitor to read as it needs. Keys are the
// attributes themselves, so a visitor can find its keys once, up front.
#pragma once
#include <cstdint>

namespace Yx {

class Attribute;
class RTTIPrototype;
class RTTIType;

class PrototypeVisitor {
public:
    virtual ~PrototypeVisitor() = default;

    // Walks prototype; nothing for null or a prototype without components.
    void Visit(const RTTIPrototype* prototype);

    virtual void OnComponent(const RTTIType& type) { (void)type; }
    virtual void OnInteger(const Attribute& key, int64_t value) { (void)key, (void)value; }
    // text holds length bytes, not terminated.
    virtual void OnText(const Attribute& key, const char* text, uint32_t length) {
        (void)key, (void)text, (void)length;
    }

    // True for the integer value types OnInteger serves.
    static bool IsIntegerAttribute(const Attribute& key);
};

}  // namespace Yx
