// Components with attributes for the prototype tests, and an in-memory file
// source for the prototype library.
#pragma once
#include <map>
#include <string>

#include "core/array.h"
#include "core/name.h"
#include "core/string.h"
#include "object/entity/component.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/attribute_list.h"

namespace Yx::test {

// A family root that logs "<Label>.Added" and "<Label>.Created" to the
// shared event log, so tests see that values arrive before OnAdded.
class PtStats : public Component {
    YX_RTTI_DECLARE(PtStats)
public:
    static const AttributeList& GetAttributeList();
    void OnAdded() override;
    void OnEntityCreated() override;

    float health = 1.0f;
    int32_t armor = 0;
    String label;
    Array<int32_t> slots;
};

// Derived in the family, and a sibling in it.
class PtStatsPlus : public PtStats {
    YX_RTTI_DECLARE(PtStatsPlus)
public:
    static const AttributeList& GetAttributeList();
    float shield = 0.0f;
};
class PtStatsAlt : public PtStats {
    YX_RTTI_DECLARE(PtStatsAlt)
};

class PtTag : public Component {
    YX_RTTI_DECLARE(PtTag)
public:
    static const AttributeList& GetAttributeList();
    void OnAdded() override;
    void OnEntityCreated() override;

    Name tag;
    int32_t set = -1;
    float ReadOnlyValue() const { return 7.0f; }
};

// Files by path.
class MemoryFiles : public PrototypeFileSource {
public:
    std::map<std::string, std::string> files;

    bool ReadFile(const char* path, String& text) override;
    void ListFolder(const char* folder, Array<String>& names) override;
};

}  // namespace Yx::test
