// PrototypeRef: a counted reference to a prototype. Text data spells it as
// the prototype's name (the null value for none); reading looks the name
// up in the prototype table.
#pragma once
#include "object/prototype/prototype.h"
#include "object/text/text_value.h"

namespace Yx {

class PrototypeRef {
public:
    PrototypeRef() = default;
    explicit PrototypeRef(RTTIPrototype* prototype) : m_prototype(prototype) { RTTIPrototype::AddRef(prototype); }
    PrototypeRef(const PrototypeRef& other) : PrototypeRef(other.m_prototype) {}
    PrototypeRef(PrototypeRef&& other) noexcept : m_prototype(other.m_prototype) { other.m_prototype = nullptr; }
    ~PrototypeRef() { RTTIPrototype::Release(m_prototype); }
    PrototypeRef& operator=(const PrototypeRef& other) {
        Set(other.m_prototype);
        return *this;
    }
    PrototypeRef& operator=(PrototypeRef&& other) noexcept;

    RTTIPrototype* Get() const { return m_prototype; }
    RTTIPrototype* operator->() const { return m_prototype; }
    explicit operator bool() const { return m_prototype != nullptr; }
    // Adds a reference to prototype, then releases the one held.
    void Set(RTTIPrototype* prototype);
    void Reset() { Set(nullptr); }
    // The prototype's name, or the empty Name.
    const Name& GetName() const;
    friend bool operator==(const PrototypeRef& a, const PrototypeRef& b) { return a.m_prototype == b.m_prototype; }

private:
    RTTIPrototype* m_prototype = nullptr;
};

// Reading: the null value gives none; a name the table does not know gives
// none with a warning (none while the library itself loads, whose
// prototypes may name each other before they are entered). Writing: the
// name, or the null value for none and for a prototype without a name.
YX_TEXT_VALUE_DECLARE(PrototypeRef)

}  // namespace Yx
