// Modifier descriptions for the settings-override tests: float modifiers on
// one attribute each, kept alive by the caller.
#pragma once
#include <deque>

#include "object/reflection/typed_attribute_modifier.h"
#include "render/scene/settings_override.h"

namespace Yx::test {

class Descriptions {
public:
    // A description that sets (or adds, or multiplies) attribute to value.
    const AttributeModifier* Float(const char* attribute, float value, AttributeModifierMode mode = kAMM_Set) {
        FloatAttributeModifier& d = m_kept.emplace_back();
        d.SetAttributeName(Name::Intern(attribute));
        d.SetValue(value);
        d.SetModifierMode(mode);
        return &d;
    }
    static ModifierDescriptions List(std::initializer_list<const AttributeModifier*> items) {
        ModifierDescriptions list;
        for (const AttributeModifier* item : items)
            list.PushBack(item);
        return list;
    }

private:
    std::deque<FloatAttributeModifier> m_kept;
};

}  // namespace Yx::test
