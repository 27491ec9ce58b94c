// CoMechDriver: dressing, the pilot's animation kinds and states, and the
// CoMech operations that drive the pilot.
#include "game/mechs/co_mech_driver.h"

#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "core/random_generator.h"
#include "game/combat/material_weight_table.h"
#include "game/mechs/co_chassis.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/co_mech.h"
#include "game/mechs/data/pilot_wear_items.h"
#include "game/mechs/inventory_internal.h"
#include "game/rules/mech_controller_seams.h"
#include "object/entity/action.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "profile/outfit.h"
#include "render/scene/co_render_mesh.h"

namespace Yx {

// Dresses the pilot and plays its animations. An outfit's loot ids become item references, and
// each setter takes a resource hold and attaches the item as a named accessory of the pilot's
// inventory. PlayAnim records kind, priority and hold, then switches to the Animating state, whose
// OnEnter puts the clip on the pilot's blend layer and whose OnThink goes back to Idle. The states
// are created in OnAdded once a default outfit is found; until then animation requests are
// ignored. The CoMech methods at the end find the pilot and forward to it.
YX_RTTI_DEFINE(CoMechDriver, Component)
YX_RTTI_DEFINE_ABSTRACT(CoMechDriver::BaseState, State)
YX_RTTI_DEFINE(CoMechDriver::Idle, CoMechDriver::BaseState)
YX_RTTI_DEFINE(CoMechDriver::Animating, CoMechDriver::BaseState)

namespace {

constexpr uint8_t kDriverRootMotion = 3;
// Scales a 32-bit draw into the range from 0 up to but not including 1: 2147483648 becomes 0.5,
// and the largest value, 4294967295, stays just below 1.
constexpr double kDrawScale = 1.0 / 4294967296.0;  // 2^-32

// A wear item of kind T behind ref; another kind counts as none.
template <class T>
const T* WearItem(const MechItemRef& ref) {
    return GetMechItemAs<T>(ref);
}

// Calls f(node) for every clip node placed directly on the layer.
template <class F>
void ForEachLayerClip(BlendStack* stack, int32_t layerIndex, F&& f) {
    // A layer that has not been created yet counts as one without clips, so callers may name any
    // layer at any time.
    if (stack == nullptr || stack->LayerCount() <= uint32_t(layerIndex))
        return;
    BlendLayer* layer = stack->GetLayer(layerIndex);
    if (layer == nullptr)
        return;
    // IsControl is what makes the static_cast valid. Clips nested inside other nodes are not
    // visited.
    for (const BlendLayer::Entry& entry : layer->Entries())
        if (entry.node != nullptr && entry.node->IsControl())
            f(*static_cast<BlendNode_Control*>(entry.node));
}

// The caller owns the node until AddNode accepts it and must delete it if AddNode refuses.
BlendNode_Control* MakeDriverClipNode(const RsRef<AnimResource>& clip, bool loop) {
    return new BlendNode_Control(clip, loop, BlendNode_Control::RootJointName(), kDriverRootMotion, false);
}

}  // namespace

// A new kind needs a line here and also a key in kClipKeys, which is indexed by the same values.
void RegisterMechDriverAnimationTypeEnum() {
    YX_REGISTER_ENUM(kMDA_None);
    YX_REGISTER_ENUM(kMDA_Breathe);
    YX_REGISTER_ENUM(kMDA_BreakDown);
    YX_REGISTER_ENUM(kMDA_DownedMiniGameA);
    YX_REGISTER_ENUM(kMDA_DownedMiniGameB);
    YX_REGISTER_ENUM(kMDA_DownedMiniGameX);
    YX_REGISTER_ENUM(kMDA_DownedMiniGameY);
    YX_REGISTER_ENUM(kMDA_GetUp);
    YX_REGISTER_ENUM(kMDA_ButtStomp);
    YX_REGISTER_ENUM(kMDA_FireGun);
    YX_REGISTER_ENUM(kMDA_HelpUp);
    YX_REGISTER_ENUM(kMDA_Lockdown);
    YX_REGISTER_ENUM(kMDA_Reload);
    YX_REGISTER_ENUM(kMDA_ScrapCollect);
    YX_REGISTER_ENUM(kMDA_Sprint);
    YX_REGISTER_ENUM(kMDA_StaggerBack);
    YX_REGISTER_ENUM(kMDA_StaggerForward);
    YX_REGISTER_ENUM(kMDA_Victory);
    YX_REGISTER_ENUM(kMDA_Num);
}

const AttributeList& CoMechDriver::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoMechDriver, Component>([](AttributeDeclarer<CoMechDriver>& d) {
        using C = CoMechDriver;
        d.Member("Outfit", &C::outfit).SetDescription("Default outfit.");
        d.Member("SuggestRandomPercent", &C::suggestRandomPercent)
            .SetDescription("Value in range [0, 1] denoting percent chance a suggested animation will fire.");
        d.Member("LightSkinMaterialMap", &C::lightSkinMaterialMap)
            .SetDescription("The material mapping for the light skin characters.");
        d.Member("DarkSkinMaterialMap", &C::darkSkinMaterialMap)
            .SetDescription("The material mapping for the dark skin characters.");
        // Indexed by kind, so the order must follow the enum. An entry in the wrong place would
        // load a clip into another kind's slot, and a missing one would leave a null key.
        static const char* const kClipKeys[kMDA_Num] = {
            nullptr,           "DownedBreatheAnim",   "BreakDownAnim",       "DownedMiniGameAAnim",
            "DownedMiniGameBAnim", "DownedMiniGameXAnim", "DownedMiniGameYAnim", "GetUpAnim",
            "ButtStompAnim",   "FireGunAnim",         "HelpUpAnim",          "LockdownAnim",
            "ReloadAnim",      "ScrapCollectAnim",    "SprintAnim",          "StaggerBackAnim",
            "StaggerForwardAnim", "VictoryAnim"};
        // One attribute per slot of the clip table (slot 0 has none).
        const size_t base = MemberOffset<C>(&C::clips);
        // Each clip's offset is computed from the start of the array: with 8-byte references, kind
        // 3 lies at base + 24. This relies on clips being a plain contiguous array.
        for (int32_t kind = kMDA_Breathe; kind < kMDA_Num; ++kind)
            d.Add(new ReferenceAttribute<RsRef<AnimResource>>(base + size_t(kind) * sizeof(RsRef<AnimResource>),
                                                              kClipKeys[kind], false));
    });
}

// The five item holds live as long as the component: OnRemoved does not release them, so this is
// where they end.
CoMechDriver::~CoMechDriver() {
    ReleaseHold(m_headHold);
    ReleaseHold(m_hatHold);
    ReleaseHold(m_jacketHold);
    ReleaseHold(m_pantsHold);
    ReleaseHold(m_accessoryHold);
    darkSkinMaterialMap.Clear();
    lightSkinMaterialMap.Clear();
}

CoMechDriver* CoMechDriver::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoMechDriver>() : nullptr;
}

CoMechDriver* CoMechDriver::FromEntity(const Entity* entity) {
    // For a mech the answer is its pilot's component, or null without a live pilot; it does not
    // fall back to the mech entity itself.
    if (const CoMech* mech = CoMech::Of(entity))
        return Of(LiveEntity(EntityRef(mech->GetDriver())));
    return Of(entity);
}

// ---- Dressing

void CoMechDriver::OnAdded() {
    const DriverOutfit* defaultOutfit = outfit.Get();
    Entity* entity = GetEntity();
    // Without a default outfit no states are created, so IsDressed stays false and PlayAnim and
    // GoIdle do nothing.
    if (defaultOutfit == nullptr || entity == nullptr)
        return;
    // Has to come before BuildDriver, since AttachOutfitPart returns silently when there is no
    // inventory.
    if (CoInventory::Of(entity) == nullptr)
        entity->AddComponentOfType(CoInventory::StaticType());
    LookUpParts(*defaultOutfit);
    CoMech::BuildDriver(*this);
    StateMachine& machine = GetOrCreateStateMachine();
    // Both states are added before the first switch, because SwitchToState ignores a type the
    // machine does not have.
    machine.AddState(Idle::StaticType());
    machine.AddState(Animating::StaticType());
    SwitchToState(Idle::StaticType());
}

void CoMechDriver::OnRemoved() { Component::Destroy(CoInventory::Of(GetEntity())); }

// Just stores the requested references. Nothing changes on the pilot until BuildDriver fits them.
void CoMechDriver::LookUpParts(const DriverOutfit& source) {
    m_head = ResolveLootId(source.headID);
    m_hat = ResolveLootId(source.hatID);
    m_jacket = ResolveLootId(source.jacketID);
    m_pants = ResolveLootId(source.pantsID);
    m_accessory = ResolveLootId(source.accessoryID);
}

void CoMechDriver::SetOutfit(const DriverOutfit* next) {
    if (next == nullptr)
        return;
    LookUpParts(*next);
    CoMech::BuildDriver(*this);
}

bool CoMechDriver::GetOutfit(DriverOutfit* out) const {
    // Parts without a matching item are skipped in out rather than set to a "none" id, so the
    // caller should pass an outfit that is already initialised.
    if (out == nullptr)
        return false;
    // A reference to an item of another kind fitted nothing: not reported.
    const auto write = [](const MechItem* item, int32_t& id) {
        if (item != nullptr)
            id = item->lootID;
    };
    write(WearItem<Head>(m_head), out->headID);
    write(WearItem<Hat>(m_hat), out->hatID);
    write(WearItem<Jacket>(m_jacket), out->jacketID);
    write(WearItem<Pants>(m_pants), out->pantsID);
    write(WearItem<Accessory>(m_accessory), out->accessoryID);
    return true;
}

void CoMech::BuildDriver(CoMechDriver& driver) {
    const Entity* entity = driver.GetEntity();
    WriteSyncTraceLine(entity != nullptr ? entity->GetWorld() : nullptr, "CoMech::_BuildDriver()");
    // Each fitting replaces its reference; fit copies of the requested ones.
    driver.SetHead(MechItemRef(driver.HeadRef()), true);
    driver.SetHat(MechItemRef(driver.HatRef()), true);
    driver.SetJacket(MechItemRef(driver.JacketRef()), true);
    driver.SetPants(MechItemRef(driver.PantsRef()));
    driver.SetAccessory(MechItemRef(driver.AccessoryRef()));
}

void CoMechDriver::AttachOutfitPart(const Name& part, const MeshSetRef& meshSet, const Name& joint,
                                    const vec3& posOffset, const vec3& rotOffset, bool skinned) {
    CoInventory* inventory = CoInventory::Of(GetEntity());
    if (inventory == nullptr)
        return;
    // The offsets and joint come from the item; a probability of 1 leaves the attachment nothing
    // to chance.
    AccessoryInfo info;
    info.accessoryName = part;
    info.meshSet = meshSet;
    info.joint = joint;
    info.posOffset = posOffset;
    info.rotOffset = rotOffset;
    info.probability = 1.0f;
    info.skinned = skinned;
    info.canBeDetached = false;
    info.shadowCaster = false;
    // The part name serves as the slot. Whatever is worn under it comes off first, so a pilot
    // never has two hats or two heads.
    inventory->RemoveAccessoryByName(part, 0.0f);
    inventory->AttachAccessory(info, false, true);
}

namespace {

template <class T>
void AttachWearItem(CoMechDriver& driver, const char* part, const T& item, bool skinned) {
    // The part strings must match those given to RemovePart and looked up in ApplyJacketMaterials,
    // or a part could be put on but not found again.
    driver.AttachOutfitPart(Name::Intern(part), item.meshSet, item.joint, item.posOffset, item.rotOffset, skinned);
}

void RemovePart(const CoMechDriver& driver, const char* part) {
    if (CoInventory* inventory = CoInventory::Of(driver.GetEntity()))
        inventory->RemoveAccessoryByName(Name::Intern(part), 0.0f);
}

}  // namespace

bool CoMechDriver::SetHead(MechItemRef item, bool force) {
    // BuildDriver passes force because LookUpParts has already stored the new reference in m_head,
    // so an unforced call would find them equal and fit nothing.
    if (!force && item == m_head)
        return true;
    const Head* head = WearItem<Head>(item);
    if (head == nullptr) {
        RemovePart(*this, "Head");
        return false;
    }
    ReplaceHold(m_headHold, item);
    AttachWearItem(*this, "Head", *head, true);
    m_head = item;
    // The head's type chooses the skin map for the jacket, so a new head redresses a jacket that
    // is already worn. This must follow the assignment to m_head, which GetHeadType reads.
    ApplyJacketMaterials();
    return true;
}

bool CoMechDriver::SetHat(MechItemRef item, bool force) {
    if (!force && item == m_hat)
        return true;
    const Hat* hat = WearItem<Hat>(item);
    if (hat == nullptr) {
        RemoveHat();
        return false;
    }
    ReplaceHold(m_hatHold, item);
    // The hat item itself says whether it is skinned; the other four parts are attached as skinned
    // regardless.
    AttachWearItem(*this, "Hat", *hat, hat->skinned);
    // The salute clips belong to the hat, so they are handed over whenever one is fitted.
    HandSalutesToAvatar(hat->saluteAnim.GetName(), hat->altSaluteAnim.GetName());
    m_hat = item;
    return true;
}

void CoMechDriver::HandSalutesToAvatar(const String& salute, const String& altSalute) {
    Entity* entity = GetEntity();
    MechControllerSeams& seams = GetMechControllerSeams();
    // Applies just when the pilot's entity carries a lobby controller; for other pilots the
    // salutes go nowhere.
    if (entity != nullptr && seams.HasLobbyController(*entity))
        seams.SetSaluteAnims(*entity, salute, altSalute);
}

bool CoMechDriver::SetJacket(MechItemRef item, bool force) {
    if (!force && item == m_jacket)
        return true;
    const Jacket* jacket = WearItem<Jacket>(item);
    // A reference that is not a Jacket leaves the worn jacket on, whereas the other setters take
    // their part off.
    if (jacket == nullptr)
        return false;
    ReplaceHold(m_jacketHold, item);
    AttachWearItem(*this, "Jacket", *jacket, true);
    m_jacket = item;
    // The jacket accessory was just created anew, so its mesh has not been given its materials
    // yet.
    ApplyJacketMaterials();
    return true;
}

// There is no force parameter here or in SetAccessory: each call fits the part again, even when
// the item is the same.
bool CoMechDriver::SetPants(MechItemRef item) {
    const Pants* pants = WearItem<Pants>(item);
    if (pants == nullptr) {
        RemovePart(*this, "Pants");
        return false;
    }
    ReplaceHold(m_pantsHold, item);
    AttachWearItem(*this, "Pants", *pants, true);
    m_pants = item;
    return true;
}

bool CoMechDriver::SetAccessory(MechItemRef item) {
    const Accessory* accessory = WearItem<Accessory>(item);
    if (accessory == nullptr) {
        RemovePart(*this, "Accessory");
        return false;
    }
    ReplaceHold(m_accessoryHold, item);
    AttachWearItem(*this, "Accessory", *accessory, true);
    m_accessory = item;
    return true;
}

bool CoMechDriver::RemoveHat() {
    RemovePart(*this, "Hat");
    // Bare-headed, the avatar salutes as its stance or its fallback says,
    // not as the hat it no longer wears.
    if (m_hat.IsValid())
        HandSalutesToAvatar(String(), String());
    m_hat = MechItemRef();
    ReleaseHold(m_hatHold);
    return true;
}

HeadType CoMechDriver::GetHeadType() const {
    const Head* head = WearItem<Head>(m_head);
    return head != nullptr ? head->type : kHDT_None;
}

void CoMechDriver::ApplyJacketMaterials() {
    const CoInventory* inventory = CoInventory::Of(GetEntity());
    const Entity* jacket = inventory != nullptr ? inventory->GetAccessoryByName(Name::Intern("Jacket")) : nullptr;
    CoRenderMesh* mesh = CoRenderMesh::Of(jacket);
    // Without a jacket mesh nothing is drawn from the generator, so taking this exit also leaves
    // the random sequence where it was.
    if (mesh == nullptr)
        return;
    // Any type other than kHDT_Pilot2, including the kHDT_None of a missing head, uses the light
    // map.
    const MaterialWeightTable& map = GetHeadType() == kHDT_Pilot2 ? darkSkinMaterialMap : lightSkinMaterialMap;
    ApplyRandomMaterials(map, mesh->GetMeshInstance(), GetRNG());
}

// ---- Animation

RsRef<AnimResource> CoMechDriver::ClipOf(int32_t kind) const {
    // An index outside the table gives an empty reference instead of reading past the array, and
    // Animating::OnEnter treats that as no clip.
    return kind > kMDA_None && kind < kMDA_Num ? clips[kind] : RsRef<AnimResource>();
}

BlendStack* CoMechDriver::RootStack() const {
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    return skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
}

// OnAdded adds the Animating state after the outfit is fitted, so its presence stands for a
// finished set-up.
bool CoMechDriver::IsDressed() const {
    const StateMachine* machine = GetStateMachine();
    return machine != nullptr && machine->FindState(Animating::StaticType()) != nullptr;
}

void CoMechDriver::SwitchToState(const RTTIType& type) {
    StateMachine* machine = GetStateMachine();
    if (State* state = machine != nullptr ? machine->FindState(type) : nullptr)
        machine->ForceSwitch(state);
}

void CoMechDriver::PlayAnim(int32_t priority, int32_t kind, bool hold) {
    // Kinds arrive from callers and scripts: one outside the table plays
    // nothing and changes nothing.
    if (kind <= kMDA_None || kind >= kMDA_Num || !IsDressed())
        return;
    if (m_kind != kMDA_None) {
        if (kind == m_kind) {
            // Asking again for the running kind does not restart it. It turns the clip's loop back
            // on, while m_hold and m_priority keep their values.
            StopAnim(true, false);
            return;
        }
        // An equal priority interrupts, a lower one does not: during a priority 2 clip, a request
        // with 1 is dropped and one with 2 takes over.
        if (priority < m_priority)
            return;
        StopAnim(false, false);
        m_hold = hold;
        m_kind = kind;
        m_priority = priority;
        // Drops the sleep left by the interrupted clip, so that its remaining time is not counted
        // against the new one.
        GetStateMachine()->GetRootAction().AbortChildren();
        // The step through Idle makes Animating a fresh entry, so its OnEnter runs and starts the
        // new clip.
        SwitchToState(Idle::StaticType());
        SwitchToState(Animating::StaticType());
        return;
    }
    // A priority of 0 or less is a mere suggestion, taken by chance while nothing else plays. With
    // suggestRandomPercent at 0.25, a draw of 1073741824 scales to exactly 0.25 and is refused, as
    // the test is strict; 0 refuses every draw.
    if (priority <= 0) {
        const double draw = double(GetRNG().Next()) * kDrawScale;
        if (!(double(suggestRandomPercent) > draw))
            return;
    }
    // Set before the switch because Animating::OnEnter reads m_kind and m_hold.
    m_kind = kind;
    m_priority = priority;
    m_hold = hold;
    SwitchToState(Animating::StaticType());
}

void CoMechDriver::StopAnim(bool hold, bool jumpToLoopEnd) {
    ForEachLayerClip(RootStack(), kPilotLayer, [&](BlendNode_Control& node) {
        // Clips without a loop window have nothing to hold or release, and the duration check
        // protects the divisions below.
        if (!node.HasLoopWindow() || node.Duration() <= 0.0f)
            return;
        node.SetLoopWindowActive(hold);
        if (hold) {
            // A clip already past its loop is taken back to the loop's start. With a 4 second clip
            // looping from 1 to 3, a time of 3.5 goes to phase 0.25.
            if (node.GetTime() > node.LoopEnd())
                node.SetPhase(node.LoopStart() / node.Duration());
            return;
        }
        // Skips the rest of the loop so the ending plays at once; in the same 4 second clip that
        // is phase 0.75.
        if (jumpToLoopEnd)
            node.SetPhase(node.LoopEnd() / node.Duration());
        // Undoes any rate from SetAnimSpeed, so the ending plays at normal speed.
        node.SetSpeed(1.0f);
    });
}

void CoMechDriver::GoIdle(bool jumpToLoopEnd) {
    if (!IsDressed())
        return;
    StopAnim(false, jumpToLoopEnd);
    // An m_kind of kMDA_None is what marks the pilot as free. m_priority may keep its old value,
    // since PlayAnim reads it just while a kind is set.
    m_kind = kMDA_None;
    SwitchToState(Idle::StaticType());
}

// Reaches the clips on the pilot layer at this moment; one started later begins with its own
// speed.
void CoMechDriver::SetAnimSpeed(float rate) {
    ForEachLayerClip(RootStack(), kPilotLayer, [rate](BlendNode_Control& node) { node.SetSpeed(rate); });
}

void CoMechDriver::SetDownedBreathe(bool on) {
    const RsRef<AnimResource>& clip = clips[kMDA_Breathe];
    BlendStack* stack = RootStack();
    if (!clip.IsValid() || stack == nullptr || !IsDressed())
        return;
    if (!on) {
        // A layer that was never created has nothing to fade, so switching off without having
        // switched on does nothing.
        if (stack->LayerCount() > uint32_t(kBreatheLayer))
            if (BlendLayer* layer = stack->GetLayer(kBreatheLayer))
                layer->FadeOutAll(kBlendSeconds);
        return;
    }
    // Breathing loops on a layer of its own, so it goes on while PlayAnim changes clips on the
    // pilot layer.
    BlendNode_Control* node = MakeDriverClipNode(clip, true);
    if (node != nullptr && !stack->AddNode(node, kBreatheLayer, kBlendSeconds, kBlendSeconds))
        delete node;
}

void CoMechDriver::Animating::OnEnter() {
    CoMechDriver& driver = Driver();
    const RsRef<AnimResource> clip = driver.ClipOf(driver.m_kind);
    // A kind without a clip adds no sleep either, so unless m_hold is set, OnThink ends it without
    // waiting.
    if (!clip.IsValid())
        return;
    BlendNode_Control* node = MakeDriverClipNode(clip, false);
    if (node == nullptr)
        return;
    // Read now because the node may be deleted below, and the sleep needs the length in either
    // case.
    const float length = node->Duration();
    if (driver.m_hold && node->HasLoopWindow())
        node->SetLoopWindowActive(true);
    BlendStack* stack = driver.RootStack();
    if (stack == nullptr || !stack->AddNode(node, kPilotLayer, kBlendSeconds, kBlendSeconds))
        delete node;
    // A clip that is not held gets a sleep of its own length, after which OnThink returns to Idle.
    // A held one gets none and stays until GoIdle or another kind ends it.
    if (!driver.m_hold)
        if (Action* root = GetRootAction())
            root->AddChild(new SleepAction(length));
}

void CoMechDriver::Animating::OnThink(float) {
    CoMechDriver& driver = Driver();
    if (driver.m_hold)
        return;
    // A request for the same kind may have re-armed the loop: release it so
    // the clip plays its ending instead of looping with nobody to stop it.
    driver.StopAnim(false, false);
    // Cleared before the switch, so that the next PlayAnim finds the pilot free and does not
    // compare priorities with a finished clip.
    driver.m_kind = kMDA_None;
    driver.SwitchToState(Idle::StaticType());
}

// ---- CoMech's pilot operations

namespace {

CoMechDriver* DriverOf(const CoMech& mech) { return CoMechDriver::Of(LiveEntity(EntityRef(mech.GetDriver()))); }

}  // namespace

void CoMech::PlayDriverAnim(int32_t kind, int32_t priority, bool hold) {
    if (CoMechDriver* driver = DriverOf(*this))
        driver->PlayAnim(priority, kind, hold);
}

void CoMech::DriverGoIdle(bool jumpToLoopEnd) {
    if (CoMechDriver* driver = DriverOf(*this))
        driver->GoIdle(jumpToLoopEnd);
}

void CoMech::SetDriverAnimSpeed(float rate) {
    if (CoMechDriver* driver = DriverOf(*this))
        driver->SetAnimSpeed(rate);
}

void CoMech::SetDowned(bool downed) {
    // The chassis is told before the pilot is looked for, so a mech without a pilot still goes
    // down and gets up.
    if (CoChassis* chassis = CoChassis::Of(GetEntity()))
        chassis->SetDowned(downed);
    CoMechDriver* driver = DriverOf(*this);
    if (driver == nullptr)
        return;
    if (downed) {
        // Priority 2 avoids the random draw. If a clip of higher priority is running, the
        // break-down is dropped, but the breathing below starts anyway.
        driver->PlayAnim(2, kMDA_BreakDown, false);
        driver->SetDownedBreathe(true);
        return;
    }
    // Frees the pilot first, so the get-up cannot lose to a clip of higher priority that is still
    // playing.
    driver->GoIdle(false);
    driver->SetDownedBreathe(false);
    driver->PlayAnim(2, kMDA_GetUp, false);
}

HeadType CoMech::GetDriverHeadType() const {
    const CoMechDriver* driver = DriverOf(*this);
    return driver != nullptr ? driver->GetHeadType() : kHDT_None;
}

void CoMechDriver::HashSyncState(SyncStateHash& hash) const {
    hash.Bool(m_hold);
    // The parts are hashed by name in this fixed order, which has to be the same on every peer.
    for (const MechItemRef* item : {&m_head, &m_hat, &m_jacket, &m_pants, &m_accessory})
        hash.Text(item->GetName());
}

}  // namespace Yx
