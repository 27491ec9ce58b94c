// Recording doubles of the services combat, the mechs and the player
// controllers call: each logs its calls, in order, into the shared call log
// of the rules' doubles (ServiceCalls) and answers what the service's least
// behaviour answers, the same on every run. The seams' doubles install
// themselves while they live; the component doubles are added to entities
// by the tests. The rules' doubles (test_service_doubles.h) cover the audio
// manager (distance filters included), the chatter manager (every chatter
// event queues through QueueEvent), the mission and lobby HUDs and the
// effect manager.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "animation/co_ragdoll.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "audio/data/sound_cue.h"
#include "core/transform.h"
#include "dialogue/co_voice.h"
#include "effects/camera_shake.h"
#include "effects/data/camera_shake_data.h"
#include "game/combat/co_pickup.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/rules/test_service_doubles.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/simulation/co_custom_simulation.h"
#include "render/scene/mesh_instance.h"

namespace Yx::test {

// Turns calls on combat's outside services into lines of text a test can compare. The two combat
// seams and the camera shake hook swap themselves in on construction and put back what they
// replaced on destruction, so nested doubles must end in reverse order. The component doubles
// override virtual methods instead: some log and pass the call to the real base, so its state
// still changes, while others stop at the log and return a fixed or test-set answer. Which of the
// two a method does decides what a test may expect afterwards. Entities are written by name, with
// "-" for null, and CallsStartingWith picks the lines of interest out of the mixed log.
inline const char* EntityText(const Entity* entity) { return entity != nullptr ? NameText(entity->GetName()) : "-"; }

// The calls that start with one of prefixes, in order.
inline std::vector<std::string> CallsStartingWith(const std::vector<std::string>& calls,
                                                  std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the very start, so this is a prefix test and not a
    // search. An empty prefix therefore matches every call, and an empty prefix list yields an
    // empty result.
    for (const std::string& call : calls)
        for (const char* prefix : prefixes)
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
                // Stops at the first matching prefix so that overlapping prefixes don't list a
                // call twice: with "Co" and "CoRagdoll", the one line "CoRagdoll::IsAtRest" is
                // copied once.
                break;
            }
    return out;
}

// ---- Combat's seams.

class RecordingInventoryLink : public CombatInventoryLink {
public:
    // The setter's return value is kept as the link to restore. With A built and then B, B's
    // destructor brings back A and A's brings back what came before; ending A first would leave B
    // restoring a pointer to a dead A.
    RecordingInventoryLink() : m_previous(SetCombatInventoryLink(this)) {}
    ~RecordingInventoryLink() override { SetCombatInventoryLink(m_previous); }
    // A copy would hold the same m_previous without having installed itself, and its destructor
    // would switch the link back while the first object is still in use.
    RecordingInventoryLink(const RecordingInventoryLink&) = delete;
    RecordingInventoryLink& operator=(const RecordingInventoryLink&) = delete;

    // Answers false for every accessory, so the caller takes its path for a drop that did not
    // happen. The direction is not in the log line.
    bool DropAccessory(Entity& holder, const Name& accessory, const vec3& direction) override {
        LogServiceCall("Inventory::DropAccessory %s %s", EntityText(&holder), NameText(accessory));
        return false;
    }
    void RearmAfterArmorLoss(Entity& holder) override {
        LogServiceCall("Inventory::RearmAfterArmorLoss %s", EntityText(&holder));
    }
    void DetachDismemberedAccessories(Entity& holder, const Name& joint, Entity* gib) override {
        LogServiceCall("Inventory::DetachDismemberedAccessories %s %s %s", EntityText(&holder), NameText(joint),
                       EntityText(gib));
    }
    Entity* GetAccessoryEntity(const Entity& holder, const Name& accessory) const override {
        LogServiceCall("Inventory::GetAccessoryEntity %s %s", EntityText(&holder), NameText(accessory));
        // The query is logged whether or not it matches. Both accessoryName and accessoryEntity
        // have to be set for a real answer; any other name gets null.
        return accessory == accessoryName ? accessoryEntity : nullptr;
    }
    // out is left as the caller passed it, so only the false answer may be relied on.
    bool GetAccessoryTransform(const Entity& holder, const Name& accessory, Transform& out) const override {
        LogServiceCall("Inventory::GetAccessoryTransform %s %s", EntityText(&holder), NameText(accessory));
        return false;
    }
    // Null even when slotItems is filled; a weapon placed there is reachable through
    // GetWeaponInSlot only.
    Entity* GetCurrentWeapon(const Entity& holder) const override {
        LogServiceCall("Inventory::GetCurrentWeapon %s", EntityText(&holder));
        return nullptr;
    }
    Entity* GetWeaponInSlot(const Entity& holder, int32_t slot) const override {
        LogServiceCall("Inventory::GetWeaponInSlot %s %d", EntityText(&holder), slot);
        // The range is checked before the array is read: slots 0 to 13 answer their entry, while
        // -1 or 14 answers null. The request has been logged by then either way.
        return slot >= 0 && slot < kSlots ? slotItems[slot] : nullptr;
    }
    Name AccessoryUsedForWeaponAttachment(const Entity& holder) const override {
        LogServiceCall("Inventory::AccessoryUsedForWeaponAttachment %s", EntityText(&holder));
        return attachmentAccessory;
    }
    // Only the holder, the cue name and the modifier value reach the log. A wrong position or
    // parameter index would go unnoticed by a test that compares lines.
    void StartWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position, int32_t modifierParameter,
                          float modifierValue, int32_t countParameter, int32_t playerParameter) override {
        LogServiceCall("Inventory::StartWeaponSound %s %s %g", EntityText(&holder), NameText(cue.name),
                       double(modifierValue));
    }
    void RefreshWeaponSound(Entity& holder, const SoundCue& cue, const vec3& position) override {
        LogServiceCall("Inventory::RefreshWeaponSound %s %s", EntityText(&holder), NameText(cue.name));
    }
    // Logs the key-off parameter, where StartWeaponSound logs the modifier value, so the last
    // fields of the two lines can't be compared with each other.
    void StopWeaponSound(Entity& holder, const SoundCue& cue, int32_t keyOffParameter, int32_t modifierParameter,
                         float modifierValue, int32_t countParameter) override {
        LogServiceCall("Inventory::StopWeaponSound %s %s %d", EntityText(&holder), NameText(cue.name), keyOffParameter);
    }

    // What the inventory answers (none by default): the accessory weapons
    // attach to, the accessory entity of accessoryName, the item of a slot.
    static constexpr int32_t kSlots = 14;
    Name attachmentAccessory;
    Name accessoryName;
    Entity* accessoryEntity = nullptr;
    // Plain pointers that this double neither owns nor deletes; the braces start every slot at
    // null.
    Entity* slotItems[kSlots] = {};

private:
    CombatInventoryLink* m_previous;
};

// Log lines carry the name of the component or system that would be addressed, not the seam's
// method: NotifyKill appears as "CoKillCounter::Kill" and AddDerez as "CoDerez::Add". Search for
// those texts when filtering. Installing and restoring work as in RecordingInventoryLink.
class RecordingCombatGameplay : public CombatGameplay {
public:
    RecordingCombatGameplay() : m_previous(SetCombatGameplay(this)) {}
    ~RecordingCombatGameplay() override { SetCombatGameplay(m_previous); }
    RecordingCombatGameplay(const RecordingCombatGameplay&) = delete;
    RecordingCombatGameplay& operator=(const RecordingCombatGameplay&) = delete;

    // Answers kNoBuff, so the caller gets no buff to track. The source is not logged, and forced
    // prints as 0 or 1.
    int32_t ApplyBuff(const BuffRef& buff, Entity& target, Entity* source, bool forced, float scale) override {
        LogServiceCall("Buff::ApplyToEntity %s %s %d %g", buff.GetName().CStr(), EntityText(&target), forced,
                       double(scale));
        return kNoBuff;
    }
    // Logged under a different name from ApplyBuff, so "Buff::ApplyToEntity" and
    // "Buff::ApplyRefToEntity" tell the two routes apart while the prefix "Buff::Apply" collects
    // both. Flag, impulse, source and instigator are left out of the line.
    int32_t ApplyBuffRef(Entity* source, bool flag, const vec3& impulse, const BuffRef& buff, Entity& target,
                         Entity* instigator, float scale) override {
        LogServiceCall("Buff::ApplyRefToEntity %s %s %g", buff.GetName().CStr(), EntityText(&target), double(scale));
        return kNoBuff;
    }
    // Adds nothing to out: an array that was empty on entry stays empty, and the caller sees no
    // damage pairs.
    void CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes type,
                            Array<DamagePairView>& out) const override {
        LogServiceCall("DamageResponseTable::Pairs %s %d", table.GetName().CStr(), int(type));
    }
    // A null target is a valid request and shows as "-", which is how a test recognises a cleared
    // target.
    void SetAITarget(Entity& agent, Entity* target) override {
        LogServiceCall("CoControllerAI::SetTarget %s %s", EntityText(&agent), EntityText(target));
    }
    void SetAISleepTime(Entity& agent, float seconds) override {
        LogServiceCall("CoControllerAI::SetSleepTime %s %g", EntityText(&agent), double(seconds));
    }
    void SetGatheredFor(Entity& gatherer, Entity& gatheredFor) override {
        LogServiceCall("CoControllerResourceGatherAI::SetGatheredFor %s %s", EntityText(&gatherer),
                       EntityText(&gatheredFor));
    }
    void SetTeam(Entity& entity, int32_t team, bool flag) override {
        LogServiceCall("CoTeam::SetTeam %s %d %d", EntityText(&entity), team, flag);
    }
    void AddDerez(Entity& entity, float seconds) override {
        LogServiceCall("CoDerez::Add %s %g", EntityText(&entity), double(seconds));
    }
    void CopyDerez(Entity& entity, const Entity& timingSource) override {
        LogServiceCall("CoDerez::Copy %s %s", EntityText(&entity), EntityText(&timingSource));
    }
    bool NotifyKill(Entity& killer, Entity& victim) override {
        LogServiceCall("CoKillCounter::Kill %s %s", EntityText(&killer), EntityText(&victim));
        return false;
    }
    void ReleaseAffectedEntities(Entity& generator) override {
        LogServiceCall("CoBuffGenerator::ReleaseAffectedEntities %s", EntityText(&generator));
    }
    // Of the whole flight only the speed is logged, and nothing is set on the bullet.
    bool SetBulletFlight(Entity& bullet, const BulletFlight& flight) override {
        LogServiceCall("CoBullet::Set %s %g", EntityText(&bullet), double(flight.speed));
        return false;
    }
    void DetonateMines(Entity& layer) override { LogServiceCall("CoMineLayer::DetonateMines %s", EntityText(&layer)); }
    bool LaunchProjectile(Entity& projectile, const ProjectileLaunch& launch) override {
        LogServiceCall("CoProjectile::Launch %s %s", EntityText(&projectile), EntityText(launch.owner));
        // Copies the whole launch so a test can check the fields the log line omits. Each launch
        // overwrites the last, so read it before the next one; before the first it holds a default
        // ProjectileLaunch.
        lastLaunch = launch;
        return false;
    }
    // What the last launch handed the projectile.
    ProjectileLaunch lastLaunch;
    bool ReclaimStoppedGib() override {
        LogServiceCall("CoRagdollGib::ReclaimStoppedGib");
        return false;
    }
    void MarkResourceSucked(Entity& resource) override {
        LogServiceCall("CoResource::MarkSucked %s", EntityText(&resource));
    }
    bool CollectResource(Entity& resource, Entity* collector) override {
        LogServiceCall("CoResource::Collect %s %s", EntityText(&resource), EntityText(collector));
        return false;
    }
    void SetResourcePhysicsEnabled(Entity& resource, bool enabled) override {
        LogServiceCall("CoResource::SetPhysicsEnabled %s %d", EntityText(&resource), enabled);
    }
    // The point is not logged; only the projectile and the fraction can be checked.
    void SetSlowProjectileTarget(Entity& projectile, const vec3& point, float fraction) override {
        LogServiceCall("CoSlowProjectileAI::SetTarget %s %g", EntityText(&projectile), double(fraction));
    }

private:
    CombatGameplay* m_previous;
};

// The pickup base until the pickup component completes it.
class RecordingPickup : public CoPickup {
public:
    void SetHolder(Entity* holder, bool reattach, int32_t slot) override {
        LogServiceCall("CoPickup::SetHolder %s %d %d", EntityText(holder), reattach, slot);
        // The qualified name calls the base version directly; an unqualified call would come back
        // to this override and never end. Logging first puts this line ahead of anything the base
        // logs in turn.
        CoPickup::SetHolder(holder, reattach, slot);
    }
    void Reattach() override {
        LogServiceCall("CoPickup::Reattach");
        CoPickup::Reattach();
    }

protected:
    // Ends at the log: the base version is not run, unlike in SetHolder and Reattach.
    void OnActiveChanged(bool active) override { LogServiceCall("CoPickup::OnActiveChanged %d", active); }
};

// ---- Effects: the shakes handed to the cameras, while it lives.

class RecordingCameraShakes {
public:
    // The hook takes a plain function, hence the static Apply, which needs no object. The former
    // applier is kept for the destructor and is not called in the meantime, so shakes are logged
    // and go no further.
    RecordingCameraShakes() : m_previous(SetCameraShakeApplier(&Apply)) {}
    ~RecordingCameraShakes() { SetCameraShakeApplier(m_previous); }
    RecordingCameraShakes(const RecordingCameraShakes&) = delete;
    RecordingCameraShakes& operator=(const RecordingCameraShakes&) = delete;

private:
    // A null epicentre is logged as the origin, so a shake of strength 0.5 without one reads
    // "ApplyCameraShake <0 0 0> 0.5", the same as a shake placed at the origin. The entity
    // argument is ignored.
    static void Apply(const CameraShakeData& shake, const vec3* epicentre, Entity*) {
        const vec3 at = epicentre != nullptr ? *epicentre : vec3(0.0f, 0.0f, 0.0f);
        LogServiceCall("ApplyCameraShake <%g %g %g> %g", double(at.x), double(at.y), double(at.z),
                       double(shake.strength));
    }
    CameraShakeApplier m_previous;
};

// ---- Render scene: a mesh instance and the text queue.

class RecordingMeshInstance : public MeshInstance {
public:
    // Logged, then passed on, as in all of this class's overrides, so the instance holds real
    // state that a test can check besides the calls.
    void SetMeshSet(const MeshSetRef& meshSet) override {
        LogServiceCall("MeshInstance::SetMeshSet");
        MeshInstance::SetMeshSet(meshSet);
    }
    void SetMaterialRemap(const MaterialRef& source, const MaterialRef& replacement) override {
        // Only the row of the source material is written; to check the replacement, look at the
        // instance's state.
        LogServiceCall("MeshInstance::SetMaterialRemap %u", MeshInstance::RowOf(source));
        MeshInstance::SetMaterialRemap(source, replacement);
    }
    void ApplyMaterialRemaps(const Array<MaterialRemap>& remaps) override {
        // Logs how many remaps were given, not which ones. Lines from overrides the base may call
        // while applying them would follow this one.
        LogServiceCall("MeshInstance::ApplyMaterialRemaps %u", remaps.Count());
        MeshInstance::ApplyMaterialRemaps(remaps);
    }
    void RefreshMaterials() override {
        LogServiceCall("MeshInstance::RefreshMaterials");
        MeshInstance::RefreshMaterials();
    }
    void SetMaterialModifiers(const Array<MaterialModifiers>& modifiers, bool modifyAll) override {
        LogServiceCall("MeshInstance::SetMaterialModifiers %u %d", modifiers.Count(), modifyAll);
        MeshInstance::SetMaterialModifiers(modifiers, modifyAll);
    }
    void ClearMaterialModifiers() override {
        LogServiceCall("MeshInstance::ClearMaterialModifiers");
        MeshInstance::ClearMaterialModifiers();
    }
};

// ---- Components of the subsystems below (tests add them to entities).

class RecordingPhysicsCharacter : public CoPhysicsCharacter {
public:
    bool IsSupported() const override {
        LogServiceCall("CoPhysicsCharacter::IsSupported");
        return supported;
    }
    // Only logged: the base does not run and supported keeps its value, so a test that wants the
    // character to count as supported afterwards must set the field itself.
    void EnterPhysStatic() override { LogServiceCall("CoPhysicsCharacter::EnterPhysStatic"); }
    // The answer of IsSupported, false until a test says otherwise.
    bool supported = false;
};

class RecordingCustomSimulation : public CoCustomSimulation {
public:
    // Reports that no copy was made and leaves the gib as it was.
    bool CopyForGib(Entity& gib) override {
        LogServiceCall("CoCustomSimulation::CopyForGib %s", EntityText(&gib));
        return false;
    }
};

class RecordingRagdoll : public CoRagdollCharacter {
public:
    void SetImpactEffects(const ImpactEffectsData&) override { LogServiceCall("CoRagdoll::SetImpactEffects"); }
    // Logs every poll, so a caller that asks each tick adds one line per tick; filter by prefix
    // when only the other ragdoll calls matter.
    bool IsAtRest() const override {
        LogServiceCall("CoRagdoll::IsAtRest");
        return atRest;
    }
    // The base is not called, so atRest stays as set and a repeated removal simply adds another
    // line.
    void RemoveFromWorld() override { LogServiceCall("CoRagdoll::RemoveFromWorld"); }
    // Starts true, so code that waits for the body to settle goes ahead at once; set it false to
    // test the waiting.
    bool atRest = true;
};

// Records the movement requests of any locomotion component.
template <class Base>
class RecordingLocomotionOf : public Base {
public:
    // Zero for any argument, and not logged, so speed queries leave no trace among the movement
    // requests.
    float GetMaxSpeed(float) const override { return 0.0f; }
    void SetThrottle(const vec3& throttle) override {
        // Written before the base sees the vector, so the line shows the throttle as requested.
        LogServiceCall("CoLocomotion::SetThrottle <%g %g %g>", double(throttle.x), double(throttle.y),
                       double(throttle.z));
        Base::SetThrottle(throttle);
    }
    int32_t SetLookAtPosition(int32_t& slot, const vec3& point, int32_t mode, int32_t priority, float blend) override {
        // The base goes first here because its answer is part of the log line. Anything logged
        // inside the base call therefore comes before this line, the reverse of SetThrottle.
        const int32_t taken = Base::SetLookAtPosition(slot, point, mode, priority, blend);
        LogServiceCall("CoLocomotion::SetLookAtPosition %d %d %d", taken, mode, priority);
        return taken;
    }
    int32_t SetLookAtEntity(int32_t& slot, const Entity* entity, int32_t channels, int32_t priority,
                            const vec3& offset) override {
        // Same order as SetLookAtPosition, for the same reason: taken is known only after the base
        // has run. The offset is not logged.
        const int32_t taken = Base::SetLookAtEntity(slot, entity, channels, priority, offset);
        LogServiceCall("CoLocomotion::SetLookAtEntity %d %s %d %d", taken, EntityText(entity), channels, priority);
        return taken;
    }
    void ReleaseLookRequest(int32_t& slot) override {
        // slot is passed by reference and the base may change it, so it has to be logged first to
        // show which request was released.
        LogServiceCall("CoLocomotion::ReleaseLookRequest %d", slot);
        Base::ReleaseLookRequest(slot);
    }
};

using RecordingLocomotion = RecordingLocomotionOf<CoLocomotion>;

// The stance layer is a locomotion component: one entity holds either it
// or a plain RecordingLocomotion.
class RecordingLocomotionAnimation : public RecordingLocomotionOf<CoLocomotionAnimation> {
public:
    // Only the blend time is logged, not the stance. CombatSkeletonDouble may call this while
    // setting up the base stance and then cuts the log back to its earlier length, so that call
    // does not show in a test.
    void SetStance(const Stance* stance, float blend) override {
        LogServiceCall("CoLocomotionAnimation::SetStance %g", double(blend));
        CoLocomotionAnimation::SetStance(stance, blend);
    }
    void StopAnimation() override {
        LogServiceCall("CoLocomotionAnimation::StopAnimation");
        CoLocomotionAnimation::StopAnimation();
    }
};

// Derives from CoLocomotionCharacter directly and not through RecordingLocomotionOf, so throttle
// and look requests made on it are not logged by this class.
class RecordingLocomotionCharacter : public CoLocomotionCharacter {
public:
    void SetStanceSet(const CoreStanceSet& set, float blend) override {
        LogServiceCall("CoLocomotionCharacter::SetStanceSet %g", double(blend));
        CoLocomotionCharacter::SetStanceSet(set, blend);
    }
    void RefreshBaseAnimation(float blend) override {
        // The base refresh is not run, unlike SetStanceSet above, which does forward. A test can
        // count refreshes but should expect no change of animation from them.
        LogServiceCall("CoLocomotionCharacter::RefreshBaseAnimation %g", double(blend));
    }
};

class RecordingObstacleAvoidance : public CoObstacleAvoidance {
public:
    // The entity really is added to the ignored list after the log line, so offering it has an
    // effect on the component as well as on the log.
    void OfferEntity(const Entity* entity) {
        LogServiceCall("CoObstacleAvoidance::OfferEntity %s", EntityText(entity));
        AddIgnoredEntity(entity);
    }
    float BlockingWeight(const Entity* entity) {
        LogServiceCall("CoObstacleAvoidance::BlockingWeight %s", EntityText(entity));
        // The answer is the real GetAnnoyance result for this component and entity, not a preset
        // value.
        return GetAnnoyance(this, entity);
    }
};

// Voice that never speaks: every request to play is answered false. Only the two requests by name
// are logged, so SayLine and StopSpeaking can't be checked through the log.
class RecordingVoice : public CoVoiceBase {
public:
    // The bool pointer is left unwritten, so the caller's own initial value stands.
    bool SayLine(LineCode, int32_t, bool, bool*) override { return false; }
    void StopSpeaking(bool) override {}
    bool PlayDialogType(const Name& event) override {
        LogServiceCall("CoVoiceBase::PlayDialogType %s", NameText(event));
        return false;
    }
    bool PlayDialogSetByName(const Name& set) override {
        LogServiceCall("CoVoiceBase::PlayDialogSetByName %s", NameText(set));
        return false;
    }
};

}  // namespace Yx::test
