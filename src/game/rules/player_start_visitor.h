// DeterminePlayerStartType: reads the start type and set a prototype gives
// its player start (the "Type" and "Set" keys of CoPlayerStart) without
// making an entity. The keys are found once, by name, on the registered
// CoPlayerStart type (which lives above the rules); without that type, or
// a key, nothing is found. "Type" may be written as a number or as a
// PlayerStartType name.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "object/prototype/prototype_visitor.h"

namespace Yx {

class DeterminePlayerStartType : public PrototypeVisitor {
public:
    DeterminePlayerStartType();

    void OnInteger(const Attribute& key, int64_t value) override;
    void OnText(const Attribute& key, const char* text, uint32_t length) override;

    // -1 until found.
    int32_t typeFound = -1;
    int32_t setFound = -1;

private:
    const Attribute* m_typeKey = nullptr;
    const Attribute* m_setKey = nullptr;
};

}  // namespace Yx
