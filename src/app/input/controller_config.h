// The game's controls as data: ControllerConfig ("Ctrls") says which pad
// button serves each button action and which stick each stick action;
// InputTextures ("InpTx") names the icons of the pad's sticks and buttons and
// the controller diagrams; InputAliases ("InpAs") gives the names that
// user-interface text uses for controls.
//
// Ownership: the resource system owns instances (RsObjectManager). The
// aliases' Names stay alive as long as their resource.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/tuple.h"
#include "input/input_state.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// The game's button actions.
enum ButtonInputs : int32_t {
    kBI_Select = 0,
    kBI_Cancel,
    kBI_MechAbility,
    kBI_Reload,
    kBI_Action,
    kBI_EmplacementBeacon,
    kBI_LeftFire,
    kBI_RightFire,
    kBI_Magnet,
    kBI_EmplacementUp,
    kBI_EmplacementDown,
    kBI_EmplacementLeft,
    kBI_EmplacementRight,
    kBI_Zoom,
    kBI_Pause,
    kBI_PushToTalk,
    kBI_Count
};

// The game's stick actions.
enum StickInputs : int32_t { kSI_Move = 0, kSI_Look, kSI_Count };

// The value names of ButtonInputs and StickInputs (run at static
// initialisation; registering twice is harmless).
void RegisterButtonInputsNames();
void RegisterStickInputsNames();

class ControllerConfig : public RTTIObject {
    YX_RTTI_DECLARE(ControllerConfig)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    ControllerConfig();

    // Indexed by StickInputs and ButtonInputs; invalid (-1) when unassigned.
    StickID stickInputs[kSI_Count];
    ButtonID buttonInputs[kBI_Count];
};

class InputTextures : public RTTIObject {
    YX_RTTI_DECLARE(InputTextures)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Indexed by StickID and ButtonID.
    TextureRef stickTextures[kStickCount];
    TextureRef buttonTextures[kButtonCount];
    TextureRef controllerGround;
    TextureRef controllerFlying;
    TextureRef controllerDriving;
    TextureRef controllerLockdown;
};

class InputAliases : public RTTIObject {
    YX_RTTI_DECLARE(InputAliases)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Each entry: an alias and what it names.
    Array<Tuple<Name, ButtonInputs>> buttonInputAliases;
    Array<Tuple<Name, StickInputs>> stickInputAliases;
    Array<Tuple<Name, ButtonID>> buttonIDAliases;
    Array<Tuple<Name, StickID>> stickIDAliases;
    Array<Tuple<Name, Name>> additionalAliases;
};

using ControllerConfigRef = RsRef<ControllerConfig>;
using InputTexturesRef = RsRef<InputTextures>;
using InputAliasesRef = RsRef<InputAliases>;

}  // namespace Yx
