// CoDamageable: damage states (looks, collision and effects that follow the
// health) and dismemberment (gibs, joint effects and stump caps), both from
// the gib description read through CombatGameplay.
//
// Lock-step: every gib, joint effect and stump cap is a Game-world entity
// made in the same order on every peer. The local gore option changes only
// what is drawn in a multiplayer game (the pieces' "Active" and the
// skeleton's hidden-joint mask); in a single-player game it may also skip a
// gib. Game-world code reads dismemberedJoints, never the mask.
#include <algorithm>

#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "audio/audio_manager.h"
#include "core/euler.h"
#include "core/quat.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "effects/co_effect.h"
#include "effects/effect_manager.h"
#include "effects/event.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/simulation/co_custom_simulation.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/mesh_instance.h"

namespace Yx {

namespace {

// Turns falling health into visible damage and cut joints into flying pieces. UpdateDamageStates
// picks a state from the health fraction, and ApplyDamageState swaps effect, mesh and body and
// cuts that state's joints by name. Each cut ends in DismemberJoint, which checks whether the
// joint may go, records it, finds or makes the piece and hands it to LaunchGib for physics, speed
// and fade. SpawnImpactGib adds a stage in between, keeping a damaged piece on the body through
// attachedGibs until a later cut releases it. The record in dismemberedJoints stops a joint, or
// one below it, from being cut twice.
constexpr float kMinGibMass = 1.0e-5f;
constexpr float kLightBody = 0.001f;
constexpr float kDefaultBodyMass = 100.0f;
// Upper limit for the fourth argument of StartDeathDerez, which is otherwise the shortest
// lifetime: a minimum of 1.5 passes 1.5, a minimum of 10 passes 2.
constexpr float kMaxDerezThird = 2.0f;  // seconds

// Accepts a null entity and answers null for it, so callers need one test only.
CoPhysics* GibPhysicsOf(const Entity* entity) {
    return entity != nullptr ? static_cast<CoPhysics*>(entity->GetCachedComponent(kEntityCache_Physics)) : nullptr;
}

Transform GibOffset(const vec3& position, const Euler& orientation) {
    return Transform{position, quat::FromEuler(orientation)};
}

// A new render mesh on piece showing meshSet with owner's material remaps.
void ShowMesh(Entity& piece, const RsRef<MeshSet>& meshSet, const Entity& owner, bool visible) {
    CoRenderMesh* mesh = CoRenderMesh::Of(&piece);
    if (mesh == nullptr) {
        mesh = new CoRenderMesh();
        if (!piece.AddComponent(mesh)) {
            delete mesh;
            return;
        }
    }
    // An empty mesh set leaves the mesh that piece already has. DismemberJoint relies on this for
    // prototype gibs, where only the remaps and the visibility are applied.
    if (meshSet.IsValid())
        mesh->GetMeshInstance().SetMeshSet(meshSet);
    if (const CoRenderMesh* source = CoRenderMesh::Of(&owner))
        mesh->GetMeshInstance().ApplyMaterialRemaps(source->GetMeshInstance().GetMaterialRemaps());
    mesh->SetActive(visible);
}

// Finds the type by its registered name, so this code needs no header for it; an unknown name does
// nothing.
void DestroyComponentOfType(Entity& entity, const char* typeName) {
    if (const RTTIType* type = TypeRegistry::FindByName(typeName))
        Component::Destroy(entity.GetComponent(*type));
}

}  // namespace

// ---- Damage states.

void CoDamageable::UpdateDamageStates() {
    const CombatGameplay& gameplay = GetCombatGameplay();
    const uint32_t count = gameplay.GibDamageStateCount(gibData);
    if (count == 0)
        return;
    const float fraction = GetHealthFraction();
    // Used when no threshold lies below the fraction, which means the worst state has been
    // reached.
    int32_t chosen = int32_t(count) - 1;
    // Expects thresholds in falling order and takes the state before the first one below the
    // fraction. With 0.75, 0.5 and 0.25, a fraction of 0.6 stops at index 1 and gives state 0;
    // exactly 0.5 stops at index 2 and gives state 1; full health stops at index 0 and gives -1,
    // undamaged.
    for (uint32_t i = 0; i < count; ++i) {
        GibDamageState state;
        if (gameplay.GetGibDamageState(gibData, i, state) && state.threshold < fraction) {
            chosen = int32_t(i) - 1;
            break;
        }
    }
    ApplyDamageState(chosen);
}

// Does its work only on a change, so it can be called after every health update. Index -1 ends the
// running effect and leaves mesh and body as they are.
void CoDamageable::ApplyDamageState(int32_t index) {
    if (index == damageState)
        return;
    EndDamageStateEffect();
    Entity& self = *GetEntity();
    GibDamageState state;
    if (index >= 0 && GetCombatGameplay().GetGibDamageState(gibData, uint32_t(index), state)) {
        const EntityWorld* world = self.GetWorld();
        if (EffectManager* effects = EffectManager::Get(); effects != nullptr && state.loopingEffect.IsValid()) {
            // Takes the new index explicitly, since damageState still holds the old one at this
            // point.
            const Transform at = GetDamageStateTransform(index);
            damageStateEffect = effects->CreateEffect(state.loopingEffect, at.position, 1.0f, at.rotation,
                                                      world != nullptr ? int32_t(world->Index()) : 0, &self, -1,
                                                      1.0f, true);
        }
        if (CoRenderMesh* mesh = CoRenderMesh::Of(&self); mesh != nullptr && state.visualMesh.IsValid())
            mesh->GetMeshInstance().SetMeshSet(state.visualMesh);
        // The body is swapped only for entities with a rigid body listener, and only when the
        // resource differs from the one in use.
        auto* body = self.GetComponent<CoPhysicsRigidBody>();
        if (state.collisionMesh.IsValid() && body != nullptr && hasRigidBodyListener &&
            body->GetRigidBodyResource() != state.collisionMesh)
            body->SetRigidBodyResource(state.collisionMesh);
        // Only the new state's joints: a fall past several states cuts what
        // the state reached shows, and healing never restores a joint.
        if (index > damageState)
            for (const Name& joint : state.jointsToDismember)
                DismemberJointByName(joint);
        if (CoTransform* transform = self.GetCoTransform(); transform != nullptr && !state.entranceSound.IsEmpty())
            if (AudioManager* audio = AudioManager::Get())
                audio->PlaySound3D(transform->GetAbsPosition(), state.entranceSound);
    }
    // Set last, because the joint test above compares the new index with the state being left.
    damageState = index;
    PrepareDamageStateMesh(index + 1);
}

// Preloads the mesh of the state that would come next, so that it is on hand when the health
// drops. The index is remembered even when no such state exists, which keeps later calls from
// asking again; without a mesh nothing is remembered.
void CoDamageable::PrepareDamageStateMesh(int32_t index) {
    const CombatGameplay& gameplay = GetCombatGameplay();
    CoRenderMesh* mesh = CoRenderMesh::Of(GetEntity());
    const uint32_t count = gameplay.GibDamageStateCount(gibData);
    if (index == nextDamageStateMesh || mesh == nullptr || count == 0)
        return;
    GibDamageState state;
    if (index >= 0 && gameplay.GetGibDamageState(gibData, uint32_t(index), state))
        mesh->GetMeshInstance().SetPreloadMeshSet(state.visualMesh);
    nextDamageStateMesh = index;
}

// Tries the accessory, then the state's joint, then the entity's transform. The index must not be
// negative, as it is cast to unsigned; both callers check that first.
Transform CoDamageable::GetDamageStateTransform(int32_t index) {
    Entity& self = *GetEntity();
    Transform out{vec3(), quat::Identity()};
    if (!damageStateEffectAccessory.IsEmpty() &&
        GetCombatInventoryLink().GetAccessoryTransform(self, damageStateEffectAccessory, out))
        return out;
    GibDamageState state;
    CoSkeleton* skeleton = CoSkeleton::Of(&self);
    if (skeleton != nullptr && GetCombatGameplay().GetGibDamageState(gibData, uint32_t(index), state) &&
        skeleton->GetJointWorldTransform(state.effectJoint, out))
        return out;
    if (CoTransform* transform = self.GetCoTransform())
        return transform->GetAbsTransform();
    return out;
}

void CoDamageable::UpdateDamageStateEffect() {
    if (damageState < 0)
        return;
    // The effect is placed in world space and does not follow by itself, so it is moved here. The
    // handle gives null when there is no running effect.
    EffectInstance* instance = damageStateEffect.Get();
    if (instance == nullptr)
        return;
    const Transform at = GetDamageStateTransform(damageState);
    instance->SetTransform(at.rotation, at.position);
}

void CoDamageable::EndDamageStateEffect() {
    if (EffectManager* effects = EffectManager::Get())
        effects->DestroyEffect(damageStateEffect, EffectEnd::kImmediately);
    // Cleared so that UpdateDamageStateEffect finds nothing to move until a new effect is made.
    damageStateEffect = EffectHandle();
}

// ---- Dismemberment.

Entity* CoDamageable::DismemberJoint(uint32_t partIndex, const vec3& impulse, bool forced) {
    // A null answer does not mean that nothing was cut: the joint may be hidden and recorded
    // although no piece was made or the piece could not be placed.
    Entity& self = *GetEntity();
    EntityWorld* world = self.GetWorld();
    CombatGameplay& gameplay = GetCombatGameplay();
    GibDismembermentPart part;
    if (!gameplay.GetGibPart(gibData, partIndex, part))
        return nullptr;

    // 1-3: may it go, and is it seen.
    if (!dead && !part.liveDismemberment && !forced) {
        WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - not in dismember state: early out");
        return nullptr;
    }
    // Asked before the joint is touched, so a refusal leaves the body whole and the part can be
    // tried again later.
    if (part.bindpose.IsValid() && !gameplay.ReclaimStoppedGib()) {
        WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - no ragdoll available: early out");
        return nullptr;
    }
    const CoPhysics* ownPhysics = GibPhysicsOf(&self);
    // False only for a flesh body with the gore option off. A body without physics counts as
    // visible.
    const bool visible =
        !(ownPhysics != nullptr && ownPhysics->GetPhysicalMaterial() == kPMT_Flesh && !IsGoreOptionOn());
    // Every peer of a multiplayer game makes the same gibs; only their
    // drawing follows the local option.
    const bool multiplayer = IsMultiplayerGame();
    if (!visible && !lowGoreDismemberment && !multiplayer)
        return nullptr;

    // 4-5: the joint.
    CoSkeleton* skeleton = CoSkeleton::Of(&self);
    // An entry here means the joint was cut earlier and its piece still hangs on the body, so the
    // test for repeated cuts below must be skipped or the piece could never come off.
    EntityRef* attached = attachedGibs.Find(part.joint);
    if (attached == nullptr && skeleton != nullptr) {
        // Refuses a joint already cut or lying below a cut one: after the upper arm has gone, the
        // hand went with it. The other way round is allowed, so an arm can still be cut after its
        // hand.
        for (const Name& cut : dismemberedJoints)
            if (cut == part.joint || skeleton->IsJointInSubtree(part.joint, cut))
                return nullptr;
        if (lowGoreDismemberment || visible)
            skeleton->SetJointHidden(skeleton->FindJoint(part.joint), true);
        // Recorded whether or not the joint was hidden, because the drawing depends on a local
        // option and this list must agree between peers. Without a skeleton nothing is recorded.
        dismemberedJoints.PushBack(part.joint);
    }
    // Reached in single-player low-gore mode after the joint was hidden and recorded: the limb
    // vanishes, but no piece is made.
    if (!visible && lowGoreDismemberment && !multiplayer)
        return nullptr;

    // 6: where the gib starts.
    Entity* gib = nullptr;
    Transform jointTransform{vec3(), quat::Identity()};
    Transform gibTransform = jointTransform;
    if (attached != nullptr) {
        // The piece may have been destroyed meanwhile, in which case gib stays null and nothing is
        // launched.
        gib = attached->Get();
        if (gib != nullptr && gib->GetCoTransform() != nullptr) {
            jointTransform = gib->GetCoTransform()->GetAbsTransform();
            gibTransform = jointTransform;
            // The plain transform has to make way for the physics component that LaunchGib adds,
            // which serves as the transform from then on. Its pose is read first.
            Component::Destroy(gib->GetCoTransform());
        }
        // attached points into this map, so it must not be used after the removal.
        attachedGibs.Remove(part.joint);
    } else {
        if (skeleton != nullptr && skeleton->GetJointWorldTransform(part.joint, jointTransform)) {
            WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - JointTransform from skeleton");
        } else if (CoTransform* transform = self.GetCoTransform()) {
            jointTransform = transform->GetAbsTransform();
            WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - JointTransform from entity");
        }
        // The part's offset is given in the joint's space. An attached piece skips this, since its
        // own pose already includes the offset.
        gibTransform = Transform::Multiply(jointTransform, GibOffset(part.posOffset, part.rotOffset));
        if (IsSyncTraced(world)) {
            String text;
            AppendTraceTransform(text, gibTransform);
            WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - GibTransform", text.CStr());
        }
        // 7: a new gib.
        if (part.prototype) {
            // A prototype takes precedence over the separate mesh and body keys. Without one, a
            // piece needs a mesh set and either a bind pose or a rigid body; otherwise gib stays
            // null and the joint is simply gone.
            gib = Prototype::CreateEntity(gibTransform.position, part.prototype.Get(), self.GetDomain(),
                                          Prototype::kCreate_AddToWorld, gibTransform.rotation, world);
        } else if ((part.bindpose.IsValid() || part.rigidBody.IsValid()) && part.meshSet.IsValid()) {
            gib = Entity::CreateNamed("DismemberedPart", world, self.GetDomain());
        }
        if (gib != nullptr) {
            ShowMesh(*gib, part.prototype ? RsRef<MeshSet>() : part.meshSet, self, visible);
            if (IsSyncTraced(world)) {
                String names;
                AppendSyncTraceName(names, self.CStr());
                names.Append(" ");
                AppendSyncTraceName(names, gib->CStr());
                names.Append(" ");
                AppendSyncTraceName(names, part.joint.CStr());
                WriteSyncTraceLine(world, "Created Gib", names.CStr());
            }
        }
    }

    if (gib != nullptr)
        gib = LaunchGib(*gib, part, impulse, jointTransform, gibTransform);

    // 13-14: joint effect and stump cap, only beside a gib that made it.
    if (gib != nullptr && part.jointEffect.IsValid()) {
        Entity* effect = Entity::CreateNamed("DismembermentEffect", world, self.GetDomain());
        // Owned here until AddComponent accepts it, hence the delete on the other path. The same
        // holds for the cap's transform below.
        auto* transform = new CoTransform();
        if (effect != nullptr && effect->AddComponent(transform)) {
            const Transform offset = GibOffset(part.jointEffectPosition, part.jointEffectOrientation);
            // Without a skeleton, or when the joint refuses, the effect hangs on the entity's own
            // transform with the same offset.
            if (skeleton == nullptr || !skeleton->AttachToJoint(*transform, part.joint, offset))
                transform->SetParent(self.GetCoTransform(), &offset);
            auto* player = new CoEffect(1.0f, part.jointEffect, kEB_DestroyOnComplete);
            if (!effect->AddComponent(player))
                delete player;
        } else {
            delete transform;
        }
    }
    if (gib != nullptr && part.stumpCapMeshSet.IsValid()) {
        Entity* cap = Entity::CreateNamed("StumpCap", world, self.GetDomain());
        auto* transform = new CoTransform();
        if (cap != nullptr && cap->AddComponent(transform)) {
            const Transform identity{vec3(), quat::Identity()};
            // Parented to the entity first, so the cap still follows the body when there is no
            // joint to attach it to.
            transform->SetParent(self.GetCoTransform(), &identity);
            if (skeleton != nullptr)
                skeleton->AttachToJoint(*transform, part.joint, identity);
            ShowMesh(*cap, part.stumpCapMeshSet, self, visible);
            // Caps are recorded in gibEntities. The joint effect is not; it is created to be
            // destroyed on completion.
            gibEntities.PushBack(cap);
        } else {
            delete transform;
        }
    }

    // 15: the subtree is gone for the skeleton and the inventory.
    if (skeleton != nullptr)
        skeleton->ForgetJointSubtree(part.joint);
    GetCombatInventoryLink().DetachDismemberedAccessories(self, part.joint, gib);
    WriteSyncTraceLine(world, "CoDamageable::DismemberJoint - returning dismembered gib");
    return gib;
}

// Steps 8-12 of a dismemberment: bookkeeping, physics, motion, ragdoll and
// fade. A gib that ends without a transform cannot be placed: it is
// destroyed (logged) and null answered.
Entity* CoDamageable::LaunchGib(Entity& gib, const GibDismembermentPart& part, const vec3& impulse,
                                const Transform& jointTransform, const Transform& gibTransform) {
    Entity& self = *GetEntity();
    CombatGameplay& gameplay = GetCombatGameplay();
    gib.keepWhenOutOfWorld = false;
    if (hasRigidBodyListener)
        listenerGibs.PushBack(&gib);
    if (part.partEffect.IsValid()) {
        auto* effect = new CoEffect(1.0f, part.partEffect, kEB_DoNothingOnComplete);
        if (!gib.AddComponent(effect))
            delete effect;
    }

    // 9: physics; a prototype's gib has what its prototype gives (the body
    // and mesh keys are ignored).
    CoPhysics* physics = GibPhysicsOf(&gib);
    // A piece released from the body arrives here without physics, because SpawnImpactGib took it
    // away, and gets a new body in the same way as a fresh one.
    if (physics == nullptr && !part.prototype) {
        if (part.bindpose.IsValid() && CoSkeleton::Of(&gib) == nullptr) {
            auto* skeleton = new CoSkeleton();
            skeleton->SetRig(part.bindpose);
            if (!gib.AddComponent(skeleton))
                delete skeleton;
            auto* character = new CoPhysicsCharacter();
            character->SetCollisionLayer(part.collisionLayer);
            if (gib.AddComponent(character))
                physics = character;
            else
                delete character;
        } else if (part.rigidBody.IsValid()) {
            // The ramming projectile brings its own physics and takes the owner's team. If none is
            // made, the plain rigid body below is used instead.
            if (part.characterRammingDamage > 0.0f)
                physics = gameplay.AddRammingProjectile(gib, part.rigidBody, part.collisionLayer,
                                                        part.characterRammingDamage, self);
            if (physics != nullptr) {
                if (self.GetTeamIndex() >= 0)
                    gameplay.SetTeam(gib, self.GetTeamIndex(), false);
            } else {
                auto* body = new CoPhysicsRigidBody(part.rigidBody, 0);
                body->SetCollisionLayer(part.collisionLayer);
                if (gib.AddComponent(body))
                    physics = body;
                else
                    delete body;
            }
        }
        if (physics != nullptr) {
            // Only for physics made here; a prototype's piece was already placed when it was
            // created.
            physics->SetAbsTransform(gibTransform);
            if (auto* body = gib.GetComponent<CoPhysicsRigidBody>())
                body->GetImpactEffects() = part.impactEffects;
        }
    }
    // Callers rely on this: a piece that is returned has a transform, and SpawnImpactGib uses it
    // without a test.
    if (gib.GetCoTransform() == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoDamageable: gib \"%s\" of \"%s\" has no transform; destroyed",
                      gib.CStr(), self.CStr());
        gib.Destroy();
        return nullptr;
    }

    // 10: motion.
    if (physics != nullptr) {
        if (part.mass > 0.0f)
            physics->SetMass(part.mass);
        const CoPhysics* own = GibPhysicsOf(&self);
        // The mass of the body that was hit scales the impulse. The piece's own mass steps in when
        // the body has next to none, and is read after SetMass so that part.mass counts.
        float mass = own != nullptr ? own->GetMass() : 0.0f;
        if (mass < kMinGibMass)
            mass = physics->GetMass();
        const float divisor = GibImpulseDivisor(mass);
        const vec3 ownVelocity = own != nullptr ? own->GetVelocity() : vec3();
        // Sums the part's own push in joint space, the body's motion and a share of the hit. With
        // a push of (0, 3, 0), an unrotated joint, a body velocity of (2, 0, 0), an impulse of
        // (800, 0, 0), a fraction of 0.5 and mass 80, the hit adds 400 / 80 = 5 and the piece
        // leaves at (7, 3, 0).
        physics->SetVelocity(
            quat::Rotate(part.dismembermentDirection * part.dismembermentMag, jointTransform.rotation) + ownVelocity +
            impulse * part.damageImpulseFraction / divisor);
        physics->SetAngularVelocity(quat::Rotate(part.dismembermentAngularVelocity, gibTransform.rotation));
    }

    // 11: a ragdoll gib takes the body's pose.
    if (CoSkeleton* gibSkeleton = CoSkeleton::Of(&gib); gibSkeleton != nullptr && part.bindpose.IsValid()) {
        // Copied before the ragdoll is added below, so that it starts from the pose the body had
        // at the cut.
        if (CoSkeleton* own = CoSkeleton::Of(&self))
            gibSkeleton->CopyPose(*own);
        if (auto* simulation = self.GetComponent<CoCustomSimulation>())
            simulation->CopyForGib(gib);
        if (gibSkeleton->HasRagdollRig()) {
            WriteSyncTraceLine(self.GetWorld(), "CoDamageable::DismemberJoint - adding ragdoll gib");
            if (CoRagdoll* ragdoll = AddCoRagdoll(gib))
                ragdoll->SetImpactEffects(part.impactEffects);
        }
    }

    // 12: the fade.
    gameplay.StartDeathDerez(gib, part.lifetime.min, part.lifetime.max, std::min(part.lifetime.min, kMaxDerezThird),
                             false);
    return &gib;
}

// Keeps light bodies from sending pieces off at huge speeds: 80 stays 80, 0.5 becomes 1, and
// anything under 0.001 is taken as 100, the same as having no usable mass.
float CoDamageable::GibImpulseDivisor(float mass) {
    return mass >= kLightBody ? std::max(mass, 1.0f) : kDefaultBodyMass;
}

// Works in two stages. The first hit cuts the joint and, if the part has a damaged mesh, hangs the
// piece back on the body; the next one finds it in attachedGibs and lets it fly. Without a damaged
// mesh the piece flies off at once.
void CoDamageable::SpawnImpactGib(uint32_t partIndex, const vec3& impulse) {
    GibDismembermentPart part;
    if (!GetCombatGameplay().GetGibPart(gibData, partIndex, part))
        return;
    if (attachedGibs.Contains(part.joint)) {
        DismemberJoint(partIndex, impulse, false);
        return;
    }
    Entity* gib = DismemberJoint(partIndex, impulse, false);
    if (gib == nullptr || !part.damagedMeshSet.IsValid())
        return;
    // The piece stays on the body, damaged, until its joint is cut.
    const Transform at = gib->GetCoTransform()->GetAbsTransform();
    // The physics component is also the piece's transform, so its pose was saved above before this
    // removes both. A plain transform then takes its place.
    Component::Destroy(GibPhysicsOf(gib));
    // LaunchGib has already started the fade, which must not run on a piece that stays.
    DestroyComponentOfType(*gib, "CoDerez");
    auto* transform = new CoTransform();
    if (!gib->AddComponent(transform)) {
        delete transform;
        return;
    }
    transform->SetAbsTransform(at);
    Entity& self = *GetEntity();
    CoSkeleton* skeleton = CoSkeleton::Of(&self);
    Transform joint;
    if (skeleton != nullptr && skeleton->GetJointWorldTransform(part.joint, joint)) {
        // Brings the world pose into the joint's space, so that attaching leaves the piece where
        // it is. With an unrotated joint at (1, 2, 0) and the piece at (1, 2.5, 0), the offset is
        // (0, 0.5, 0).
        const quat inverse = joint.rotation.Conjugate();
        const Transform offset{quat::Rotate(at.position - joint.position, inverse), inverse * at.rotation};
        skeleton->AttachToJoint(*transform, part.joint, offset);
    }
    if (CoRenderMesh* mesh = CoRenderMesh::Of(gib))
        mesh->GetMeshInstance().SetMeshSet(part.damagedMeshSet);
    // From here on DismemberJoint releases this piece instead of refusing the joint as already
    // cut.
    attachedGibs.Set(part.joint, EntityRef(gib));
}

// Cuts the first part listed for the joint and ignores later ones. It is forced, so a living body
// loses the joint too, and with no impulse the piece gets only its own push and the body's
// velocity.
void CoDamageable::DismemberJointByName(const Name& joint) {
    const CombatGameplay& gameplay = GetCombatGameplay();
    const uint32_t count = gameplay.GibPartCount(gibData);
    for (uint32_t i = 0; i < count; ++i) {
        GibDismembermentPart part;
        if (gameplay.GetGibPart(gibData, i, part) && part.joint == joint) {
            DismemberJoint(i, vec3(), true);
            return;
        }
    }
}

// A count of 0 cuts nothing, -1 tries every part without a draw, and a positive count is the most
// pieces to make. Deaths by falling or drowning leave the body whole.
void CoDamageable::DismemberRandomParts(int32_t count, const vec3& impulse, DamageTypes hitType) {
    const CombatGameplay& gameplay = GetCombatGameplay();
    const uint32_t parts = gameplay.GibPartCount(gibData);
    if (count == 0 || hitType == kDAMAGE_Fall || hitType == kDAMAGE_Drown || parts == 0)
        return;
    int32_t done = 0;
    for (uint32_t i = 0; i < parts; ++i) {
        GibDismembermentPart part;
        if (!gameplay.GetGibPart(gibData, i, part))
            continue;
        // One draw for each readable part until the count is met. A probability of 0.25 passes for
        // draws below 1073741824; 1 always passes, since the quotient stays below 1, and 0 never
        // does.
        if (count != -1 && !(double(part.probability) > double(GetRNG().Next()) / 4294967296.0))
            continue;
        // Only a piece that was really made counts towards the limit, so a refused joint does not
        // use up a place and the loop goes on to the next part.
        if (DismemberJoint(i, impulse, false) != nullptr && count != -1 && ++done >= count)
            return;
    }
}

}  // namespace Yx
