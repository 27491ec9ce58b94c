// CoMechDriver: the pilot figure seated on a mech (and the lobby avatar's
// body). It dresses the figure from an outfit (five wear items attached as
// accessories named "Head", "Hat", "Jacket", "Pants" and "Accessory"
// through the figure's CoInventory), tints the jacket's skin to match the
// head, and plays the pilot's reactions on blend layer 7 of the figure's
// root blend stack (layer 6 holds the downed breathing loop, layer 2 the
// mech's bay pose).
//
// A request names a kind (MechDriverAnimationType), a priority and a hold
// flag: a lower priority than the current one is ignored, a suggested one
// (priority 0 or less) plays only by chance and never interrupts, the kind
// already playing re-arms its loop section. A held clip loops its loop
// section until released; a non-held one returns to Idle after the clip's
// length, releasing its loop first so the clip plays its ending.
//
// Lock-step: the figure is a Game-world entity; its switches, actions and
// draws (the suggested chance, the skin tint) run in the world's tick from
// the component's generator, and clip lengths come from data.
//
// Ownership: the component owns its item holds and skin maps; the worn
// parts are owned by the figure's inventory. Threading: main thread.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/string.h"
#include "game/mechs/data/driver_outfit.h"
#include "game/mechs/data/mech_item.h"
#include "render/device/mesh_set.h"
#include "object/entity/component.h"
#include "object/entity/state.h"
#include "render/device/material.h"
#include "resources/rs_ref.h"

namespace Yx {

class BlendStack;
class Entity;
class RsClumpInstance;
class RTTIType;
struct vec3;

enum MechDriverAnimationType : int32_t {
    kMDA_None = 0,
    kMDA_Breathe = 1,
    kMDA_BreakDown = 2,
    kMDA_DownedMiniGameA = 3,
    kMDA_DownedMiniGameB = 4,
    kMDA_DownedMiniGameX = 5,
    kMDA_DownedMiniGameY = 6,
    kMDA_GetUp = 7,
    kMDA_ButtStomp = 8,
    kMDA_FireGun = 9,
    kMDA_HelpUp = 10,
    kMDA_Lockdown = 11,
    kMDA_Reload = 12,
    kMDA_ScrapCollect = 13,
    kMDA_Sprint = 14,
    kMDA_StaggerBack = 15,
    kMDA_StaggerForward = 16,
    kMDA_Victory = 17,
    kMDA_Num = 18,
};

void RegisterMechDriverAnimationTypeEnum();

class CoMechDriver : public Component {
    YX_RTTI_DECLARE(CoMechDriver)
public:
    class BaseState;
    class Idle;
    class Animating;

    static constexpr int32_t kBreatheLayer = 6;
    static constexpr int32_t kPilotLayer = 7;
    static constexpr float kBlendSeconds = 0.1f;

    static const AttributeList& GetAttributeList();

    CoMechDriver() = default;
    // Releases the holds (head, hat, jacket, pants, accessory), then the
    // maps, then the state machine.
    ~CoMechDriver() override;

    // The driver of a mech's pilot when entity has a CoMech (null without
    // a pilot), else entity's own; null for null.
    static CoMechDriver* FromEntity(const Entity* entity);
    static CoMechDriver* Of(const Entity* entity);

    // Dresses from the default outfit and enters Idle; without one the
    // figure stays undressed and without states.
    void OnAdded() override;
    // Destroys the figure's inventory and with it every worn part.
    void OnRemoved() override;
    // The worn items by name (the outfit draw picks them).
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Dressing.
    // Nothing for null; else the five parts looked up and refitted.
    void SetOutfit(const DriverOutfit* outfit);
    // Writes the LootID of every fitted part that resolves; false for null.
    bool GetOutfit(DriverOutfit* outfit) const;
    // Head, hat and jacket without force answer true for the fitted item.
    // An id of another kind counts as no item.
    bool SetHead(MechItemRef item, bool force);
    bool SetHat(MechItemRef item, bool force);
    bool SetJacket(MechItemRef item, bool force);
    bool SetPants(MechItemRef item);
    bool SetAccessory(MechItemRef item);
    bool RemoveHat();
    void AttachOutfitPart(const Name& part, const MeshSetRef& meshSet, const Name& joint, const vec3& posOffset,
                          const vec3& rotOffset, bool skinned);
    // The dark map for a kHDT_Pilot2 head, else the light one, applied to
    // the jacket's render mesh with the component's generator.
    void ApplyJacketMaterials();
    // The head item's type; kHDT_None without a head item.
    HeadType GetHeadType() const;

    // ---- Animation.
    void PlayAnim(int32_t priority, int32_t kind, bool hold);
    // Sets the hold-loop flag of the clip nodes directly on layer 7 that
    // have a loop section; see the source for the jump and the rewind.
    void StopAnim(bool hold, bool jumpToLoopEnd);
    void GoIdle(bool jumpToLoopEnd);
    void SetAnimSpeed(float rate);
    void SetDownedBreathe(bool on);

    // ---- State, for the states and the tests.
    int32_t CurrentKind() const { return m_kind; }
    int32_t CurrentPriority() const { return m_priority; }
    bool IsHolding() const { return m_hold; }
    const MechItemRef& HeadRef() const { return m_head; }
    const MechItemRef& HatRef() const { return m_hat; }
    const MechItemRef& JacketRef() const { return m_jacket; }
    const MechItemRef& PantsRef() const { return m_pants; }
    const MechItemRef& AccessoryRef() const { return m_accessory; }
    // The clip of kind; the empty reference outside 1-17.
    RsRef<AnimResource> ClipOf(int32_t kind) const;
    // The root blend stack of the figure's skeleton, or null.
    BlendStack* RootStack() const;

    // ---- Attributes.
    RsRef<DriverOutfit> outfit;
    float suggestRandomPercent = 0.5f;
    MaterialWeightTable lightSkinMaterialMap;
    MaterialWeightTable darkSkinMaterialMap;
    // Indexed by kind; entry 0 has no attribute.
    RsRef<AnimResource> clips[kMDA_Num];

private:
    void LookUpParts(const DriverOutfit& source);
    // A lobby avatar's controller takes these salutes (the hat's).
    void HandSalutesToAvatar(const String& salute, const String& altSalute);
    void BuildFigure();
    // Automatic selection off, then the switch.
    void SwitchToState(const RTTIType& type);
    // Dressed from a default outfit: the states exist.
    bool IsDressed() const;

    int32_t m_kind = kMDA_None;
    int32_t m_priority = 1;
    bool m_hold = false;
    MechItemRef m_head;
    RsClumpInstance* m_headHold = nullptr;
    MechItemRef m_hat;
    RsClumpInstance* m_hatHold = nullptr;
    MechItemRef m_jacket;
    RsClumpInstance* m_jacketHold = nullptr;
    MechItemRef m_pants;
    RsClumpInstance* m_pantsHold = nullptr;
    MechItemRef m_accessory;
    RsClumpInstance* m_accessoryHold = nullptr;
};

class CoMechDriver::BaseState : public State {
    YX_RTTI_DECLARE(CoMechDriver::BaseState)
protected:
    CoMechDriver& Driver() const { return *static_cast<CoMechDriver*>(GetOwner()); }
};

class CoMechDriver::Idle : public CoMechDriver::BaseState {
    YX_RTTI_DECLARE(CoMechDriver::Idle)
};

class CoMechDriver::Animating : public CoMechDriver::BaseState {
    YX_RTTI_DECLARE(CoMechDriver::Animating)
public:
    void OnEnter() override;
    void OnThink(float dt) override;
};

}  // namespace Yx
