/*
 * Joins the alias resource and the controller configuration into one table from interface text
 * names to pad control names. LoadInputAliasTable resolves and loads both resources, then passes
 * them to BuildInputAliasTable, which goes from action to assigned control to that control's
 * registered name. The additional pairs go in last, so they win over any earlier alias with the
 * same key.
 */
#include "app/input/input_alias_table.h"

#include <typeinfo>

#include "app/input/controller_config.h"
#include "object/reflection/enum_registry.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// The registered value name of an enumeration value, or null.
template <class E>
const char* ValueName(int32_t value) {
    const Name* name = EnumRegistry::FindName(typeid(E), value);
    return name != nullptr ? name->CStr() : nullptr;
}

// Inserts (alias -> target) for every entry whose value is value.
template <class E>
void InsertMatching(const Array<Tuple<Name, E>>& entries, int32_t value, const char* target, InputAliasTable& table) {
    // A value without a registered name adds nothing, rather than an alias that leads to null.
    if (target == nullptr)
        return;
    // The scan does not stop at the first match, because several aliases may name the same value.
    for (const Tuple<Name, E>& entry : entries)
        if (int32_t(entry.template Get<1>()) == value)
            table.Set(entry.template Get<0>().CStr(), target);
}

}  // namespace

bool BuildInputAliasTable(const InputAliases* aliases, const ControllerConfig* config, InputAliasTable& table) {
    if (aliases == nullptr || config == nullptr)
        return false;
    for (int32_t action = 0; action < kBI_Count; ++action) {
        // Example: with the alias "Fire" for kBI_RightFire (7), buttonInputs[7] gives the button,
        // and that button's registered name becomes the text for "Fire".
        const ButtonID button = config->buttonInputs[action];
        if (button != kButton_Invalid)
            InsertMatching(aliases->buttonInputAliases, action, ValueName<ButtonID>(button), table);
    }
    for (int32_t action = 0; action < kSI_Count; ++action) {
        const StickID stick = config->stickInputs[action];
        if (stick != kStick_Invalid)
            InsertMatching(aliases->stickInputAliases, action, ValueName<StickID>(stick), table);
    }
    for (int32_t button = 0; button < kButtonCount; ++button)
        InsertMatching(aliases->buttonIDAliases, button, ValueName<ButtonID>(button), table);
    // A stick as a whole is shown as its press button.
    for (int32_t stick = 0; stick < kStickCount; ++stick)
        InsertMatching(aliases->stickIDAliases, stick, ValueName<ButtonID>(stick), table);
    for (const Tuple<Name, Name>& entry : aliases->additionalAliases)
        table.Set(entry.Get<0>().CStr(), entry.Get<1>().CStr());
    return true;
}

bool LoadInputAliasTable(InputAliasTable& table, const char* aliasesName, const char* controlsName) {
    const RsNameRequest requests[] = {{aliasesName, &InputAliases::StaticRsDescriptor()},
                                      {controlsName, &ControllerConfig::StaticRsDescriptor()}};
    uint32_t refs[2];
    // The references come back in the order of the requests: aliases first, controls second.
    Rs_ResolveNames(requests, 2, refs);
    const InputAliasesRef aliases(refs[0]);
    const ControllerConfigRef controls(refs[1]);
    if (!aliases.IsValid() || !controls.IsValid())
        return false;
    return BuildInputAliasTable(aliases.Get(), controls.Get(), table);
}

}  // namespace Yx
