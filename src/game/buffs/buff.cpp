/*
 * Carries a buff from template to running instance and back out again. ApplyToEntity tests the
 * template and hands it to the target's aggregator; an instance then goes from Pending through
 * Activate to Active and through Deactivate to Ended, and the state field guards both steps.
 * Activate and Deactivate do the shared work and call the virtual OnApplied and OnRemoved for what
 * differs by kind. MetaBuff runs its own children through the same binding, activation and ending,
 * so a child obeys the same state rules as a buff applied alone.
 */
#include "game/buffs/buff.h"

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "dialogue/co_voice.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_damageable.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_text_record.h"
#include "sim/game_enums.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredBuffSize = 116;
constexpr uint32_t kBuffVersion = 2;

// Maps the target's armour type to the matching flag of the buff. An armour type without a flag is
// refused, so a new enum value blocks every buff until it gets a case here.
bool ArmorAllowed(const Buff& buff, int32_t armor) {
    switch (armor) {
        case kARMOR_Standard:
            return buff.affectStandardArmor;
        case kARMOR_Flying:
            return buff.affectFlyingArmor;
        case kARMOR_Building:
            return buff.affectBuildingArmor;
        case kARMOR_Player:
            return buff.affectPlayerArmor;
        default:
            return false;
    }
}

// The first slot of buff's package whose look has post or fog modifiers
// becomes a settings override (the local player's screen only).
void AddLocalOverride(Buff& buff) {
    // Slots are taken in array order and priorities are not compared: a slot of priority 1 with
    // fog modifiers wins over a later slot of priority 5. Priority 0 only excludes a slot.
    SceneGraph* scene = SceneGraph::Get();
    const BuffEffectTable* table = buff.effectTable.IsValid() ? buff.effectTable.Get() : nullptr;
    const BuffEffectsPackage* package = table != nullptr ? table->Find(buff.buffID) : nullptr;
    // A buff that already holds an override gets no second one, because the new handle would
    // overwrite the old and Deactivate could then remove only one of them.
    if (scene == nullptr || package == nullptr || !buff.settingsOverride.IsNull())
        return;
    for (const BuffEffectsSlot& slot : package->slots) {
        if (slot.Get<1>() == 0 || !slot.Get<0>().IsValid())
            continue;
        const BuffEffectsData* data = slot.Get<0>().Get();
        if (data == nullptr || (data->postModifiers.Count() == 0 && data->fogModifiers.Count() == 0))
            continue;
        // These lists only borrow the modifiers; BuffEffectsData owns them and deletes them in its
        // destructor.
        ModifierDescriptions post(kMEMTAG_Gameplay);
        ModifierDescriptions fog(kMEMTAG_Gameplay);
        for (const AttributeModifier* modifier : data->postModifiers)
            post.PushBack(modifier);
        for (const AttributeModifier* modifier : data->fogModifiers)
            fog.PushBack(modifier);
        // The first list is empty because a look supplies only post and fog modifiers here. The
        // handle lands in the buff itself, where Deactivate looks for it.
        scene->AddSettingsOverride(ModifierDescriptions(kMEMTAG_Gameplay), post, &buff.settingsOverride, fog, 1.0f,
                                   false);
        return;
    }
}

}  // namespace

YX_RTTI_DEFINE(Buff, RTTIObject)
YX_RTTI_DEFINE(MetaBuff, Buff)

const AttributeList& Buff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Buff, RTTIObject>([](AttributeDeclarer<Buff>& d) {
        // Reads through Peek because the getter receives a const Buff, while GetInstigator is
        // non-const and may release the handle of a gone entity.
        d.Accessor<Entity*>("Instigator", [](const Buff& b) { return b.instigator.Peek(); })
            .SetDescription("Entity that instigated the buff.");
        d.Member("Stackable", &Buff::stackable).SetDescription("Can you stack this type of buff/debuff on an entity.");
        d.Member("LastsForever", &Buff::lastsForever).SetDescription("For internal use only.");
        d.Member("LocalOnlyVisuals", &Buff::localOnlyVisuals)
            .SetDescription("Makes the visuals only appear on the same team as the local player.");
        d.Member("Duration", &Buff::duration).SetDescription("How long you want this buff/debuff to be active.");
        d.Member("AffectFriendly", &Buff::affectFriendly).SetDescription("Will this affect my friends?");
        d.Member("AffectEnemies", &Buff::affectEnemies).SetDescription("Will this affect my foes?");
        d.Member("AffectBuildingArmor", &Buff::affectBuildingArmor)
            .SetDescription("Should the buffing affect building armor");
        d.Member("AffectStandardArmor", &Buff::affectStandardArmor)
            .SetDescription("Should the buffing affect standard (default) armor");
        d.Member("AffectFlyingArmor", &Buff::affectFlyingArmor)
            .SetDescription("Should the buffing affect infantry armor");
        d.Member("AffectPlayerArmor", &Buff::affectPlayerArmor).SetDescription("Should the buffing affect player armor");
        d.Member("BuffID", &Buff::buffID).SetDescription("Custom ID for Buff");
        d.Member("Priority", &Buff::priority)
            .SetDescription("Higher priority buffs with the same ID overwrite lower priority buffs when refilling");
        d.Member("BuffAppliedDialog", &Buff::buffAppliedDialog).SetDescription("Dialog set to play when buff gets applied");
        d.Member("BuffSound", &Buff::buffSound)
            .SetDescription("Sound to play when buff is applied.  Stopped when buff ends.");
    });
}

Rs_Descriptor& Buff::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Buff",
                                    "Buff",
                                    "Describes a buff.",
                                    kDeclaredBuffSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    kBuffVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Buff>(kMEMTAG_GameRsrc)};
    // A function-local static, so Register runs once, on whichever call comes first, and later
    // calls return the same reference.
    static Rs_Descriptor& registered = RsTextRecord<Buff>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_buffDescriptor = Buff::StaticRsDescriptor();

// Runtime fields stay out: target, instigator, effect table, handles, elapsed and state keep the
// values out already has. A new authored field must be added here, or clones silently carry its
// default.
void Buff::CopyTemplateTo(Buff& out) const {
    out.scale = scale;
    out.stackable = stackable;
    out.duration = duration;
    out.secondaryScale = secondaryScale;
    out.buffID = buffID;
    out.visualIntensity = visualIntensity;
    out.priority = priority;
    out.buffAppliedDialog = buffAppliedDialog;
    out.affectFriendly = affectFriendly;
    out.affectEnemies = affectEnemies;
    out.affectStandardArmor = affectStandardArmor;
    out.affectBuildingArmor = affectBuildingArmor;
    out.affectFlyingArmor = affectFlyingArmor;
    out.affectPlayerArmor = affectPlayerArmor;
    out.lastsForever = lastsForever;
    out.localOnlyVisuals = localOnlyVisuals;
    out.buffSound = buffSound;
}

// The caller owns the result. Its state is still Created, which Activate ignores, so InitInstance
// has to bind it first.
Buff* Buff::Clone() const {
    auto* copy = new Buff;
    if (copy != nullptr)
        CopyTemplateTo(*copy);
    return copy;
}

bool Buff::CanApply(Entity* target, Entity* instigator) { return PassesFilters(target, *this, instigator, false); }

// The time step is ignored and elapsed is not advanced here; MetaBuff::Tick, for one, adds it
// itself after ticking a child. The sound is resolved anew on each call, so one that has ended is
// simply skipped.
void Buff::Tick(float) {
    SoundInstance* sound = ResolveSound(soundInstance);
    Entity* entity = GetTarget();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (sound != nullptr && transform != nullptr)
        sound->Set3DPosition(transform->GetAbsPosition());
}

// Without a transform, a valid cue or an audio manager the buff still becomes active, only
// silently; Tick and OnRemoved both cope with a handle that resolves to nothing.
void Buff::OnApplied() {
    Entity* entity = GetTarget();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    AudioManager* audio = AudioManager::Get();
    if (transform == nullptr || !buffSound.IsValid() || audio == nullptr)
        return;
    soundInstance = audio->PlaySound3D(transform->GetAbsPosition(), buffSound);
}

void Buff::OnRemoved() {
    if (SoundInstance* sound = ResolveSound(soundInstance))
        sound->Stop();
    soundInstance = SoundHandle();
}

// Force skips only the death test; a target without a damageable component, the wrong side or a
// disallowed armour type is still refused.
bool Buff::PassesFilters(Entity* target, const Buff& buff, Entity* instigator, bool force) {
    const CoDamageable* damageable = CoDamageable::Of(target);
    if (damageable == nullptr || (!force && damageable->dead))
        return false;
    // Row: the target's team; column: the instigator's. 0 without teams.
    const bool teams = instigator != nullptr && CoTeam::Of(target) != nullptr && CoTeam::Of(instigator) != nullptr;
    // Only relation 1 counts as friendly. Any other value, including the 0 used when there is no
    // instigator or either side lacks a team, is decided by affectEnemies, so a buff without an
    // instigator treats its target as a foe.
    const int relation = teams ? instigator->GetTeamRelation(*target) : 0;
    if (!(relation == 1 ? buff.affectFriendly : buff.affectEnemies))
        return false;
    return ArmorAllowed(buff, damageable->armorType);
}

// Must not be called on an active buff: the state would fall back to Pending, Deactivate would
// then return early, and the running sound would go on. Elapsed is left alone, since Deactivate
// has already zeroed it for a reused instance.
void Buff::InitInstance(Entity* target, Buff& buff, Entity* instigator, const RsRef<BuffEffectTable>& table) {
    buff.target.Set(target);
    buff.instigator.Set(instigator);
    buff.effectTable = table;
    buff.state = kBUFF_Pending;
}

void Buff::Activate(Buff& buff) {
    // A second call on an active buff does nothing, so its dialog and sound are not started twice.
    if (buff.state != kBUFF_Pending && buff.state != kBUFF_Ended)
        return;
    Entity* target = buff.GetTarget();
    if (target != nullptr && target == GetLocalPlayerEntity())
        AddLocalOverride(buff);
    if (target != nullptr && !buff.buffAppliedDialog.IsEmpty()) {
        if (auto* voice = target->GetComponent<CoVoiceBase>())
            voice->PlayDialogSetByName(buff.buffAppliedDialog);
    }
    buff.OnApplied();
    // Set last, so during OnApplied the buff does not yet count as active and a Deactivate made
    // from there would have no effect.
    buff.state = kBUFF_Active;
}

void Buff::Deactivate(Buff& buff) {
    if (buff.state != kBUFF_Active)
        return;
    // The handle is cleared even if the scene graph is already gone, which leaves the buff free to
    // receive a new override on its next activation.
    if (!buff.settingsOverride.IsNull()) {
        if (SceneGraph* scene = SceneGraph::Get())
            scene->RemoveSettingsOverride(buff.settingsOverride);
        buff.settingsOverride = SettingsOverride::Handle();
    }
    // Runs before the reset, so an override of OnRemoved still sees the elapsed time and the
    // Active state. Zeroing elapsed afterwards lets an ended buff be activated again with its full
    // duration.
    buff.OnRemoved();
    buff.elapsed = 0.0f;
    buff.state = kBUFF_Ended;
    buff.lastsForever = false;
}

Buff::Handle Buff::ApplyToEntity(const Buff* templ, Handle* out, Entity* target, Entity* instigator, bool persistent,
                                 float scale, Entity* source) {
    Handle handle;
    // A persistent application skips CanApply altogether, so death, team and armour are not tested
    // on this path. The cast is needed because CanApply is non-const.
    if (templ != nullptr && (persistent || const_cast<Buff*>(templ)->CanApply(target, instigator))) {
        if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(target))
            handle = aggregator->AddBuff(*templ, instigator, persistent);
    }
    // Scales go to the instance, never to the shared template. The secondary scale is forced to 1,
    // replacing whatever the clone copied from the template.
    if (Buff* instance = handle.Get()) {
        instance->SetScale(scale);
        instance->SetSecondaryScale(1.0f);
        if (source != nullptr)
            instance->SetSourceEntity(source);
    }
    // Written on failure too: a refused application overwrites the caller's earlier handle with
    // the null one.
    if (out != nullptr)
        *out = handle;
    return handle;
}

Buff::Handle Buff::ApplyRefToEntity(Entity* source, bool persistent, Handle* out, const BuffRef& buff, Entity* target,
                                    Entity* instigator, float scale) {
    // An empty reference becomes a null template, which ApplyToEntity turns into a null handle.
    // The cast is unchecked, so the reference must name a Buff.
    const Buff* templ = buff.IsEmpty() ? nullptr : static_cast<const Buff*>(buff.Get());
    return ApplyToEntity(templ, out, target, instigator, persistent, scale, source);
}

void Buff::ApplyRefToEntities(const BuffRef& buff, const Array<Entity*>& entities, const Entity* excluded,
                              Entity* instigator, float scale) {
    for (Entity* entity : entities) {
        if (entity == nullptr || entity == excluded)
            continue;
        // Each entity passes its own CanApply test, so a refusal by one does not stop the rest.
        ApplyRefToEntity(nullptr, false, nullptr, buff, entity, instigator, scale);
    }
}

void Buff::RemoveFromEntity(Entity* entity, Handle& handle) {
    if (CoBuffAggregator* aggregator = CoBuffAggregator::Of(entity))
        aggregator->RemoveBuffByHandle(handle);
    handle = Handle();
}

// The override and sound handles are left out on purpose: AddLocalOverride runs only where the
// target is the local player, so hashing its handle would make peers disagree.
void Buff::HashSyncState(SyncStateHash& hash) const {
    hash.NameOf(GetType().GetName());
    hash.NameOf(buffID);
    hash.Int(state);
    hash.Float(elapsed);
    hash.Float(duration);
    hash.Float(scale);
    hash.Bool(lastsForever);
    hash.Int(int32_t(target.Handle()));
}

// ---- MetaBuff.

const AttributeList& MetaBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MetaBuff, Buff>([](AttributeDeclarer<MetaBuff>& d) {
        d.Member("Buffs", &MetaBuff::buffs).SetDescription("The list of buffs within this buff.");
    });
}

// Frees the children without deactivating them, so an active MetaBuff has to go through Deactivate
// first or the children's sounds play on.
MetaBuff::~MetaBuff() {
    for (Buff* child : buffs)
        delete child;
}

Buff* MetaBuff::Clone() const {
    auto* copy = new MetaBuff;
    if (copy == nullptr)
        return nullptr;
    CopyTemplateTo(*copy);
    // A deep copy: each MetaBuff deletes its children, so sharing them would free them twice.
    // Clone is virtual, so nested MetaBuffs copy their own children in turn. Null children are
    // dropped.
    for (const Buff* child : buffs) {
        Buff* clone = child != nullptr ? child->Clone() : nullptr;
        // A negative result means the array did not take the clone, which then has no owner and
        // must be deleted here.
        if (clone != nullptr && copy->buffs.PushBack(clone) < 0)
            delete clone;
    }
    return copy;
}

// One willing child is enough, and an empty list never applies. If child A refuses flying armour
// and child B accepts it, the MetaBuff applies to a flyer and OnApplied starts only B.
bool MetaBuff::CanApply(Entity* target, Entity* instigator) {
    for (Buff* child : buffs)
        if (child != nullptr && child->CanApply(target, instigator))
            return true;
    return false;
}

// Reaches all children whatever their state, so a scale set before activation is already in place
// when a child's OnApplied runs.
void MetaBuff::SetScale(float value) {
    Buff::SetScale(value);
    for (Buff* child : buffs)
        if (child != nullptr)
            child->SetScale(value);
}

void MetaBuff::SetSecondaryScale(float value) {
    Buff::SetSecondaryScale(value);
    for (Buff* child : buffs)
        if (child != nullptr)
            child->SetSecondaryScale(value);
}

void MetaBuff::OnRefilled() {
    for (Buff* child : buffs)
        if (child != nullptr && child->state == kBUFF_Active)
            child->OnRefilled();
}

void MetaBuff::Tick(float dt) {
    for (Buff* child : buffs) {
        if (child == nullptr || child->state != kBUFF_Active)
            continue;
        // A child whose own time is up stays active, unticked, until the
        // MetaBuff ends.
        if (child->lastsForever || child->elapsed <= child->duration + kTimeSlack) {
            // The test comes before the addition, so a child gets one tick at or just past its
            // limit: with duration 1 and steps of 0.5 it ticks at elapsed 0, 0.5 and 1, then stops
            // at 1.5. A duration of 0 still gives one tick.
            child->Tick(dt);
            child->elapsed += dt;
        }
    }
}

void MetaBuff::OnApplied() {
    Entity* entity = GetTarget();
    Entity* cause = GetInstigator();
    for (Buff* child : buffs) {
        // CanApply is asked again for each child, because the MetaBuff's own test passes as soon
        // as one child accepts, and a persistent application skips it.
        if (child == nullptr || !child->CanApply(entity, cause))
            continue;
        // Binding has to precede Activate: a freshly cloned child is in state Created, which
        // Activate ignores.
        InitInstance(entity, *child, cause, effectTable);
        Activate(*child);
    }
}

// Deactivate ignores children that never started. One whose time ran out earlier is still Active,
// so its sound and override end here.
void MetaBuff::OnRemoved() {
    for (Buff* child : buffs)
        if (child != nullptr)
            Deactivate(*child);
}

}  // namespace Yx
