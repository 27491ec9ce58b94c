/*
 * Publishes the fields of the prototype tests' components as named attributes and serves files
 * from a map. The attribute lists are built through static holders that receive the parent class
 * beside the members to declare. The component hooks log the current label or tag, so the log
 * shows which values were present at each stage.
 */
#include "object/prototype/prototype_test_types.h"

#include "object/entity/entity_test_util.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

YX_RTTI_DEFINE(PtStats, Component)
YX_RTTI_DEFINE(PtStatsPlus, PtStats)
YX_RTTI_DEFINE(PtStatsAlt, PtStats)
YX_RTTI_DEFINE(PtTag, Component)

const AttributeList& PtStats::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PtStats, Component>([](AttributeDeclarer<PtStats>& d) {
        d.Member("Health", &PtStats::health);
        d.Member("Armor", &PtStats::armor);
        d.Member("Label", &PtStats::label);
        d.Member("Slots", &PtStats::slots);
    });
}

// Only Shield is declared here; the rest comes from the parent list. PtStatsAlt has no such
// method, so a call on it reaches the one in PtStats.
const AttributeList& PtStatsPlus::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PtStatsPlus, PtStats>(
        [](AttributeDeclarer<PtStatsPlus>& d) { d.Member("Shield", &PtStatsPlus::shield); });
}

const AttributeList& PtTag::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PtTag, Component>([](AttributeDeclarer<PtTag>& d) {
        d.Member("Tag", &PtTag::tag);
        d.Member("Set", &PtTag::set);
        // Without a setter, Fixed is read-only.
        d.Accessor<float>("Fixed", [](const PtTag& self) { return self.ReadOnlyValue(); });
    });
}

void PtStats::OnAdded() { LogEvent(std::string(label.CStr()) + ".Added"); }
void PtStats::OnEntityCreated() { LogEvent(std::string(label.CStr()) + ".Created"); }
void PtTag::OnAdded() { LogEvent(std::string(tag.CStr()) + ".Added"); }
void PtTag::OnEntityCreated() { LogEvent(std::string(tag.CStr()) + ".Created"); }

// A missing path returns false and leaves text untouched.
bool MemoryFiles::ReadFile(const char* path, String& text) {
    const auto found = files.find(path);
    if (found == files.end())
        return false;
    text.Assign(found->second.c_str(), int(found->second.size()));
    return true;
}

// Gives direct children as bare names in descending order: from p/a, p/b and p/sub/c, folder p
// yields b, then a.
void MemoryFiles::ListFolder(const char* folder, Array<String>& names) {
    const std::string prefix = std::string(folder) + "/";
    // Newest first, so the loader's own ordering is what the tests see.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        if (it->first.rfind(prefix, 0) == 0 && it->first.find('/', prefix.size()) == std::string::npos)
            names.PushBack(String(it->first.c_str() + prefix.size()));
}

}  // namespace Yx::test
