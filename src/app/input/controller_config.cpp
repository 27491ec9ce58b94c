/*
 * Makes the three control records available as text resources. Static initialisers at namespace
 * scope register the action names first and then the three descriptors, all before main. The
 * attribute lists tie the text names of the fields to the C++ members, and register the pad's
 * button and stick names before declaring any field. The constructor leaves a fresh
 * ControllerConfig with nothing assigned, a state that the alias table builder tests for.
 */
#include "app/input/controller_config.h"

#include "input/input_script.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes. The layouts the hashes
// were first made from: two and sixteen 4-byte elements; 24 texture
// references; five arrays of three words.
constexpr uint32_t kControllerConfigDeclaredSize = 72;
// 24 references of 4 bytes each: 24 * 4 = 96. The number is fixed by hand and does not follow the
// C++ class when a member is added.
constexpr uint32_t kInputTexturesDeclaredSize = 96;
// Five arrays of three 4-byte words: 5 * 3 * 4 = 60.
constexpr uint32_t kInputAliasesDeclaredSize = 60;
// Shared by the three descriptors below, so raising it changes the version of all three types
// together.
constexpr uint32_t kDataVersion = 1;

// The position is the value: entry 6, "kBI_LeftFire", is registered as 6. The order must therefore
// follow ButtonInputs exactly. The array is sized by kBI_Count, so a forgotten name compiles and
// leaves a null entry at the end.
constexpr const char* kButtonInputsNames[kBI_Count] = {
    "kBI_Select",
    "kBI_Cancel",
    "kBI_MechAbility",
    "kBI_Reload",
    "kBI_Action",
    "kBI_EmplacementBeacon",
    "kBI_LeftFire",
    "kBI_RightFire",
    "kBI_Magnet",
    "kBI_EmplacementUp",
    "kBI_EmplacementDown",
    "kBI_EmplacementLeft",
    "kBI_EmplacementRight",
    "kBI_Zoom",
    "kBI_Pause",
    "kBI_PushToTalk",
};
constexpr const char* kStickInputsNames[kSI_Count] = {"kSI_Move", "kSI_Look"};

}  // namespace

// The names are filed under the enumeration's typeid, the same type that ControllerConfig's
// attribute list passes for the index of its button array.
void RegisterButtonInputsNames() {
    for (int32_t i = 0; i < kBI_Count; ++i)
        EnumRegistry::Register(typeid(ButtonInputs), kButtonInputsNames[i], i);
}

void RegisterStickInputsNames() {
    for (int32_t i = 0; i < kSI_Count; ++i)
        EnumRegistry::Register(typeid(StickInputs), kStickInputsNames[i], i);
}

// The comma expression runs both registrations and yields true; the flag exists to have them run
// during static initialisation. Statics of one source file are initialised in order of definition,
// so the names are in place before the descriptors at the end are registered.
[[maybe_unused]] static const bool s_actionNamesRegistered =
    (RegisterButtonInputsNames(), RegisterStickInputsNames(), true);

YX_RTTI_DEFINE(ControllerConfig, RTTIObject)
YX_RTTI_DEFINE(InputTextures, RTTIObject)
YX_RTTI_DEFINE(InputAliases, RTTIObject)

ControllerConfig::ControllerConfig() {
    // Zero is the index of a real stick or button, so "unassigned" has to be written explicitly.
    // BuildInputAliasTable skips actions that still hold the invalid value.
    for (StickID& stick : stickInputs)
        stick = kStick_Invalid;
    for (ButtonID& button : buttonInputs)
        button = kButton_Invalid;
}

namespace {

// The three records read pad buttons and sticks by name.
void RegisterPadNames() {
    // Called from all three attribute lists, since any of them may be the first one asked for.
    RegisterButtonIDNames();
    RegisterStickIDNames();
}

}  // namespace

const AttributeList& ControllerConfig::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ControllerConfig, RTTIObject>([](AttributeDeclarer<ControllerConfig>& d) {
        RegisterPadNames();
        // The typeid names the enumeration that indexes the array, not the element type:
        // stickInputs is indexed by StickInputs and holds StickID values.
        d.FixedArray("StickInputs", &ControllerConfig::stickInputs, &typeid(StickInputs));
        d.FixedArray("ButtonInputs", &ControllerConfig::buttonInputs, &typeid(ButtonInputs));
    });
}

const AttributeList& InputTextures::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<InputTextures, RTTIObject>([](AttributeDeclarer<InputTextures>& d) {
        RegisterPadNames();
        // Here the pad controls are the index and the textures the elements, the reverse of
        // ControllerConfig, where pad controls are the elements.
        d.FixedArray("StickTextures", &InputTextures::stickTextures, &typeid(StickID));
        d.FixedArray("ButtonTextures", &InputTextures::buttonTextures, &typeid(ButtonID));
        d.Member("ControllerTexture_Ground", &InputTextures::controllerGround);
        d.Member("ControllerTexture_Flying", &InputTextures::controllerFlying);
        d.Member("ControllerTexture_Driving", &InputTextures::controllerDriving);
        d.Member("ControllerTexture_Lockdown", &InputTextures::controllerLockdown);
    });
}

const AttributeList& InputAliases::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<InputAliases, RTTIObject>([](AttributeDeclarer<InputAliases>& d) {
        RegisterPadNames();
        d.Member("ButtonInputAliases", &InputAliases::buttonInputAliases);
        d.Member("StickInputAliases", &InputAliases::stickInputAliases);
        d.Member("ButtonIDAliases", &InputAliases::buttonIDAliases);
        d.Member("StickIDAliases", &InputAliases::stickIDAliases);
        d.Member("AdditionalAliases", &InputAliases::additionalAliases);
    });
}

// Both locals are static: the first call builds and registers the descriptor, and later calls
// return the same reference. Callers such as LoadInputAliasTable keep its address in a request, so
// it has to outlive the call.
Rs_Descriptor& ControllerConfig::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ControllerConfig",
                                    "Ctrls",
                                    "Defines a mapping of Inputs to VG Sticks/Buttons.",
                                    kControllerConfigDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    kDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ControllerConfig>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<ControllerConfig>::Register(descriptor);
    return registered;
}

Rs_Descriptor& InputTextures::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"InputTextures",
                                    "InpTx",
                                    "Maps textures to button IDs.",
                                    kInputTexturesDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    kDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<InputTextures>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<InputTextures>::Register(descriptor);
    return registered;
}

Rs_Descriptor& InputAliases::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"InputAliases",
                                    "InpAs",
                                    "Maps strings to inputs for text substitution.",
                                    kInputAliasesDeclaredSize,
                                    kRsCategoryGameData,
                                    0,
                                    kDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<InputAliases>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<InputAliases>::Register(descriptor);
    return registered;
}

// Registered with the other types before main, in this order.
[[maybe_unused]] static const Rs_Descriptor& s_controllerConfigDescriptor = ControllerConfig::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_inputTexturesDescriptor = InputTextures::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_inputAliasesDescriptor = InputAliases::StaticRsDescriptor();

}  // namespace Yx
