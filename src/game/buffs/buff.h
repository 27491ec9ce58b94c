// Buff: a timed or held change of one entity. Authored buffs are templates
// (resources, prototype attributes, MetaBuff children); applying one clones
// it into an instance that the target's CoBuffAggregator owns, binds and
// ticks. Everybody else names an instance by its InstanceHandle, which
// stops resolving once the instance is gone. MetaBuff is a buff made of
// buffs: its children are bound, activated, ticked and ended inside it.
//
// Lock-step: everything here is Game-world state, except the post and fog
// override made only where the target is this peer's local player, and the
// buff sound; neither handle is ever read by a decision or the sync trace.
//
// Threading: main thread, inside the Game world's tick (and script calls
// made from it).
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/name.h"
#include "core/slot_array.h"
#include "game/buffs/buff_effect_table.h"
#include "game/buffs/buff_enums.h"
#include "game/combat/data/combat_refs.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/settings_override.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;
class SyncStateHash;

class Buff : public RTTIObject {
    YX_RTTI_DECLARE(Buff)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Gameplay);

    using Handle = PoolHandle<Buff>;
    // Elapsed and Duration compare with this slack; a refill sets Elapsed to it.
    static constexpr float kTimeSlack = 0.00001f;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Buff() = default;
    // Releases the handles; a sound still playing is the owner's to stop.
    ~Buff() override = default;
    Buff(const Buff&) = delete;
    Buff& operator=(const Buff&) = delete;

    // ---- Virtual operations, in order.
    // A new instance copied from this template (see CopyTemplateTo).
    virtual Buff* Clone() const;
    // Whether the buff may act on target now: the shared filter test here.
    virtual bool CanApply(Entity* target, Entity* instigator);
    virtual void SetScale(float scale) { this->scale = scale; }
    virtual void SetSecondaryScale(float scale) { secondaryScale = scale; }
    virtual void OnRefilled() {}
    // dt: seconds. Moves the buff sound to the target.
    virtual void Tick(float dt);
    // Starts the buff sound at the target.
    virtual void OnApplied();
    // Stops the buff sound.
    virtual void OnRemoved();
    // The entity that applied the buff through a weapon or projectile; only
    // kinds that keep one (the sentient attacker) store it.
    virtual void SetSourceEntity(Entity* source) {}

    // ---- Shared operations.
    // The target test: a damageable, alive unless forced, friendly or foe
    // as the flags allow, and an armour type the flags allow.
    static bool PassesFilters(Entity* target, const Buff& buff, Entity* instigator, bool force);
    // Binds buff to target and instigator (state Pending).
    static void InitInstance(Entity* target, Buff& buff, Entity* instigator, const RsRef<BuffEffectTable>& table);
    // Pending or Ended only: the local player's post and fog override, the
    // applied dialog, OnApplied, then Active.
    static void Activate(Buff& buff);
    // Active only: the override goes, OnRemoved, Elapsed 0, Ended, and
    // LastsForever cleared (the aggregator sets it again for held ones).
    static void Deactivate(Buff& buff);
    // Clones templ into target's aggregator: the null handle for a null
    // template, a refused CanApply (unless persistent), no aggregator or a
    // refusal there. The instance activates on the aggregator's next tick.
    static Handle ApplyToEntity(const Buff* templ, Handle* out, Entity* target, Entity* instigator, bool persistent,
                                float scale, Entity* source);
    static Handle ApplyRefToEntity(Entity* source, bool persistent, Handle* out, const BuffRef& buff, Entity* target,
                                   Entity* instigator, float scale);
    // Applies buff to each non-null entity but excluded; handles dropped.
    static void ApplyRefToEntities(const BuffRef& buff, const Array<Entity*>& entities, const Entity* excluded,
                                   Entity* instigator, float scale);
    // Removes the persistent instance handle names from entity's aggregator;
    // the handle is cleared in every case.
    static void RemoveFromEntity(Entity* entity, Handle& handle);

    // The live target / instigator; a gone entity's handle is released.
    Entity* GetTarget() { return target.Get(); }
    Entity* GetInstigator() { return instigator.Get(); }
    // The instance's lock-step state.
    void HashSyncState(SyncStateHash& hash) const;

    // ---- Fields (defaults are the constructor's).
    EntityRef target;
    EntityRef instigator;
    RsRef<BuffEffectTable> effectTable;
    // Presentation only: never read by a decision or the trace.
    SettingsOverride::Handle settingsOverride;
    float scale = 1.0f;
    BuffStackType stackable = kBST_Stackable;
    float duration = 0.0f;  // seconds
    float secondaryScale = 1.0f;
    float elapsed = 0.0f;  // seconds of activity
    BuffState state = kBUFF_Created;
    Name buffID;
    float visualIntensity = 1.0f;
    uint32_t priority = 0;
    Name buffAppliedDialog;
    bool affectFriendly = true;
    bool affectEnemies = true;
    bool affectStandardArmor = true;
    bool affectBuildingArmor = true;
    bool affectFlyingArmor = true;
    bool affectPlayerArmor = true;
    bool lastsForever = false;
    bool localOnlyVisuals = false;
    SoundCue buffSound;
    // Presentation only.
    SoundHandle soundInstance;
    Handle instanceHandle;

protected:
    // Copies the authored fields to out; kinds extend it with their own.
    void CopyTemplateTo(Buff& out) const;
};

class MetaBuff : public Buff {
    YX_RTTI_DECLARE(MetaBuff)
public:
    static const AttributeList& GetAttributeList();

    MetaBuff() = default;
    // Deletes the children.
    ~MetaBuff() override;

    Buff* Clone() const override;
    // Any child can apply; the MetaBuff's own flags are not consulted.
    bool CanApply(Entity* target, Entity* instigator) override;
    void SetScale(float scale) override;
    void SetSecondaryScale(float scale) override;
    void OnRefilled() override;
    void Tick(float dt) override;
    void OnApplied() override;
    void OnRemoved() override;

    // Owned.
    Array<Buff*> buffs{kMEMTAG_Gameplay};
};

}  // namespace Yx
