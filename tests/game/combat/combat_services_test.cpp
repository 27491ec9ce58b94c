// The services combat, the mechs and the player controllers call, declared
// ahead of their subsystems: one table of their least behaviour, then what
// the few with behaviour of their own do, and the recording doubles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/animation_actions.h"
#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/ragdoll_pool.h"
#include "animation/stance.h"
#include "audio/data/sound_filter_data.h"
#include "core/random_generator.h"
#include "dialogue/chatter_manager.h"
#include "effects/camera_shake.h"
#include "effects/co_effect.h"
#include "game/combat/co_pickup.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/combat/combat_physics.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_service_doubles.h"
#include "navigation/co_locomotion.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "physics/character/co_physics_character.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/render_residency.h"
#include "resources/rs_test_support.h"
#include "sim/world_type.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"
#include "world/level/level.h"

namespace Yx {
namespace {

using test::LogServiceCall;
using test::ServiceCalls;

// Gives each test a Game world, a domain and two entity slots, filled by Make where a test needs
// them. The entities are deleted by hand in TearDown, while the world and domain, being members,
// still exist; their handles must be gone before the table can be reset. The call log is shared
// between tests, so it is emptied at the start of each.
class CombatServices : public test::RsFixture {
protected:
    void SetUp() override {
        test::RsFixture::SetUp();
        // Cleared after the base set-up, so that whatever was logged before the test body starts
        // does not count in its comparison.
        ServiceCalls().clear();
    }
    void TearDown() override {
        delete holder;
        // A test that made no entity leaves null here, which delete accepts. Both deletions come
        // before the table reset, which is expected to succeed; on failure the message shows how
        // many handles are still in use.
        delete weapon;
        // The next test's handles start afresh.
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        test::RsFixture::TearDown();
    }
    // The entity joins the fixture's world and domain, so it must be deleted before those members
    // are destroyed.
    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), &world, &domain); }

    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("CombatServicesDomain")};
    Entity* holder = nullptr;
    Entity* weapon = nullptr;
};

// The overloads turn every kind of answer into text. A uint32_t would be ambiguous between them,
// which is why counts are cast to int32_t in the table.
std::string Text(bool value) { return value ? "true" : "false"; }
std::string Text(int32_t value) { return std::to_string(value); }
// Any object pointer lands here and not in the bool overload, since C++ ranks the conversion to
// const void* above the one to bool. The address is left out of the text, as it differs from run
// to run.
std::string Text(const void* pointer) { return pointer != nullptr ? "object" : "null"; }
std::string Text(float value) { return std::to_string(value); }

// Every declared service, untouched, answers its least behaviour.
TEST_F(CombatServices, AnswerTheirLeastBehaviourUntilTheirSubsystemsFillThem) {
    // The test adds no components to these two, so the services that look one up on them have
    // nothing to find.
    holder = Make("Holder");
    weapon = Make("Weapon");
    // No double is made in this test, so these getters answer with the default implementations.
    CombatInventoryLink& link = GetCombatInventoryLink();
    CombatGameplay& gameplay = GetCombatGameplay();
    const CombatPhysics& physics = GetCombatPhysics();
    Stance stance;
    CoSkeleton skeleton;
    CoPhysicsCharacter character;
    MeshInstance mesh;
    Transform transform;
    Array<TrackedEntry> entries;
    RayHit hits[4];
    // The y of 2 is a marker. The ground height row expects "false", which needs both a refused
    // query and a y that is still 2.
    vec3 ground(1.0f, 2.0f, 3.0f);
    float height = 0.0f;
    // The matching row expects "false" from "found, or normal differs from (0, 1, 0)". The query
    // must therefore find nothing and still leave the upward normal here.
    vec3 normal;
    Array<DamagePairView> pairs;
    OxilTeamInfo team;
    ResourceState resource;
    // Answers are compared as text so that flags, counts and pointers fit in one table. The
    // question is a function, so nothing is asked before the loop reaches its row.
    struct Row {
        const char* service;
        std::function<std::string()> ask;
        std::string expected;
    };
    // The lambdas capture the locals above by reference and share them, for instance one transform
    // for a skeleton and an inventory row. Where a row joins two conditions, its expected text is
    // picked so that both have to hold. The ragdoll row is looser: it asks that freeing one and
    // having a place give the same answer, whichever it is.
    const Row rows[] = {
        // Physics (the default forwards to the Game world's physics: none).
        {"CombatPhysics::CastRay", [&] { return Text(physics.CastRay(vec3(), vec3(0, 0, 9), hits, 4, 0, nullptr)); },
         "0"},
        {"CombatPhysics::GetEntitiesInRadius",
         [&] { return Text(physics.GetEntitiesInRadius(vec3(), 5.0f, 27, entries)); }, "0"},
        {"CombatPhysics::GetGroundHeight", [&] { return Text(physics.GetGroundHeight(ground) || ground.y != 2.0f); },
         "false"},
        {"CombatPhysics::GetGroundHeightAndNormal",
         [&] { return Text(physics.GetGroundHeightAndNormal(ground, height, normal) || normal != vec3(0, 1, 0)); },
         "false"},
        {"CombatPhysics::Gravity", [&] { return Text(physics.Gravity() == vec3()); }, "true"},
        {"CoPhysicsCharacter::IsOnGround", [&] { return Text(character.IsOnGround()); }, "false"},
        {"CoPhysicsCharacter::IsSupported", [&] { return Text(character.IsSupported()); }, "false"},
        {"CoPhysicsCharacter::HasBody", [&] { return Text(character.HasBody()); }, "false"},
        {"CoPhysics::GetBigUnitValue", [&] { return Text(character.GetBigUnitValue()); }, Text(0.0f)},
        {"CoPhysicsCharacter::Of", [&] { return Text(CoPhysicsCharacter::Of(holder)); }, "null"},
        {"CoCustomSimulation::CopyForGib", [&] { return Text(CoCustomSimulation().CopyForGib(*weapon)); }, "false"},
        // Animation.
        {"CoSkeleton::FindJoint", [&] { return Text(skeleton.FindJoint(Name::Intern("Spine"))); }, "-1"},
        {"CoSkeleton::GetJointWorldTransform",
         [&] { return Text(skeleton.GetJointWorldTransform(Name::Intern("Spine"), transform)); }, "false"},
        {"CoSkeleton::GetHitCapsules", [&] { return Text(int32_t(skeleton.GetHitCapsules().Count())); }, "0"},
        {"CoSkeleton::HasRagdollRig", [&] { return Text(skeleton.HasRagdollRig()); }, "false"},
        {"CoSkeleton::GetRootBlendLayers", [&] { return Text(skeleton.GetRootBlendLayers()); }, "null"},
        {"AddCoRagdoll", [&] { return Text(AddCoRagdoll(*holder)); }, "null"},
        {"FreeOldestStoppedRagdoll", [&] { return Text(FreeOldestStoppedRagdoll() == RagdollPlaceAvailable()); },
         "true"},
        {"Stance::HasDirectionalAnims", [&] { return Text(stance.HasDirectionalAnims()); }, "false"},
        {"Stance::PickDirectionalAnim",
         [&] { return Text(stance.PickDirectionalAnim(kDIRECTION_Forward, kDIRECTION_None, 7).IsValid()); }, "false"},
        {"PlayAnimAction (reflection form)",
         [&] {
             // A single tick of a thirtieth of a second must already report success, so a sequence
             // waiting on this action is not held up.
             PlayAnimAction play;
             return Text(int32_t(play.Tick(1.0f / 30.0f)));
         },
         Text(int32_t(Action::Succeeded))},
        {"GetUpAction", [&] { return Text(int32_t(GetUpAction().Tick(1.0f / 30.0f))); },
         Text(int32_t(Action::Succeeded))},
        {"CoLocomotionCharacter::Of", [&] { return Text(CoLocomotionCharacter::Of(holder)); }, "null"},
        // Navigation.
        {"CoLocomotion::Of", [&] { return Text(CoLocomotion::Of(holder)); }, "null"},
        // Combat's own seams.
        {"Inventory::DropAccessory", [&] { return Text(link.DropAccessory(*holder, Name::Intern("Armor"), vec3())); }, "false"},
        {"Inventory::GetAccessoryEntity", [&] { return Text(link.GetAccessoryEntity(*holder, Name::Intern("Armor"))); },
         "null"},
        {"Inventory::GetAccessoryTransform",
         [&] { return Text(link.GetAccessoryTransform(*holder, Name::Intern("Armor"), transform)); }, "false"},
        {"Inventory::GetCurrentWeapon", [&] { return Text(link.GetCurrentWeapon(*holder)); }, "null"},
        {"Inventory::GetWeaponInSlot", [&] { return Text(link.GetWeaponInSlot(*holder, kSLOT_Ranged)); }, "null"},
        {"Inventory::AccessoryUsedForWeaponAttachment",
         [&] { return Text(link.AccessoryUsedForWeaponAttachment(*holder).IsEmpty()); }, "true"},
        {"Buff::ApplyToEntity", [&] { return Text(gameplay.ApplyBuff(BuffRef(), *holder, weapon, false, 1.0f)); },
         "-1"},
        {"GibData damage states", [&] { return Text(int32_t(gameplay.GibDamageStateCount(GibDataRef()))); }, "0"},
        {"GibData parts", [&] { return Text(int32_t(gameplay.GibPartCount(GibDataRef()))); }, "0"},
        {"DamageResponseTable pairs",
         [&] {
             // This service answers through the array and not through a return value, so the row
             // reports how many pairs were put there.
             gameplay.CollectDamagePairs(DamageResponseTableRef(), kDAMAGE_Fire, pairs);
             return Text(int32_t(pairs.Count()));
         },
         "0"},
        {"CoControllerAI target", [&] { return Text(gameplay.GetAITarget(*holder)); }, "null"},
        {"CoControllerResourceGatherAI", [&] { return Text(gameplay.GetGatheredFor(*holder)); }, "null"},
        {"CoOxilTeam", [&] { return Text(gameplay.GetOxilTeam(*holder, team)); }, "false"},
        {"CoKillCounter", [&] { return Text(gameplay.NotifyKill(*holder, *weapon)); }, "false"},
        {"CoBullet", [&] { return Text(gameplay.SetBulletFlight(*weapon, BulletFlight())); }, "false"},
        {"CoInteraction", [&] { return Text(gameplay.HasInteraction(*holder)); }, "false"},
        {"CoProjectile", [&] { return Text(gameplay.LaunchProjectile(*weapon, ProjectileLaunch())); }, "false"},
        {"CoRagdollGib::ReclaimStoppedGib", [&] { return Text(gameplay.ReclaimStoppedGib()); }, "false"},
        {"CoResource", [&] { return Text(gameplay.GetResource(*weapon, resource)); }, "false"},
        {"CoPickup", [&] { return Text(!CoPickup().CanAttachToJoint() && CoPickup().GetHolder() == nullptr); }, "true"},
        {"Rules: player controller", [&] { return Text(GetRulesPlayerSeams().GetPlayerController(*holder)); }, "null"},
        // Scene, effects, audio, dialogue, HUD, level.
        {"MeshInstance tint and shown",
         [&] { return Text(mesh.tint == vec4(1, 1, 1, 1) && mesh.incandescence == 0.0f && mesh.shown); }, "true"},
        {"RenderResidency::LODRefCount", [&] { return Text(RenderResidency::LODRefCount(0x40001)); }, "0"},
        {"ApplyCameraShake (no applier)", [&] { return Text(GetCameraShakeApplier() != nullptr); }, "false"},
        {"CoVoiceBase::PlayDialogType",
         [&] { return Text(test::RecordingVoice().CoVoiceBase::PlayDialogType(Name::Intern("DT_KillingBlow"))); },
         "false"},
        {"OxilHud::GetLocal", [&] { return Text(OxilHud::GetLocal()); }, "null"},
        {"LobbyHud::GetLocal", [&] { return Text(LobbyHud::GetLocal()); }, "null"},
        {"Level::Current", [&] { return Text(Level::Current()); }, "null"},
    };
    // The voice row calls CoVoiceBase's function by its qualified name, which goes round the
    // override in the recording class. That is why the log can still be expected empty after the
    // loop.
    for (const Row& row : rows)
        EXPECT_EQ(row.ask(), row.expected) << row.service;
    // Nothing reached a double: no call was logged.
    EXPECT_TRUE(ServiceCalls().empty());
}

// The locomotion is abstract: a speed is the subclasses' to know.
class CombatStandingLocomotion : public CoLocomotion {
public:
    // Needed to make the class concrete. The checks below use look requests and the throttle and
    // do not depend on this value.
    float GetMaxSpeed(float) const override { return 0.0f; }
};

// The declarations with behaviour of their own keep what they are given.
TEST_F(CombatServices, KeepWhatTheyAreGivenAndMoveNothing) {
    // Look requests take slots and free them; a long throttle is normalised.
    CombatStandingLocomotion locomotion;
    // The requests start at -1, the value that releasing one also leaves behind.
    int32_t first = -1;
    int32_t second = -1;
    // The returned number is the slot: 0 for the first request, then 1 while the first is still
    // held.
    EXPECT_EQ(locomotion.SetLookAtPosition(first, vec3(1, 0, 0), 2, 5, 0.25f), 0);
    EXPECT_EQ(locomotion.SetLookAtPosition(second, vec3(0, 0, 1), 2, 3, 0.25f), 1);
    locomotion.ReleaseLookRequest(first);
    EXPECT_EQ(first, -1);
    int32_t third = -1;
    // Slot 0 was freed by the release while slot 1 is still held, so the new request gets 0 again
    // and not 2.
    EXPECT_EQ(locomotion.SetLookAtPosition(third, vec3(), 1, 1, 0.0f), 0);
    // The vector (3, 0, 4) has length 5 and comes back with length 1, near (0.6, 0, 0.8).
    locomotion.SetThrottle(vec3(3.0f, 0.0f, 4.0f));
    EXPECT_NEAR(locomotion.GetThrottle().Length(), 1.0f, 1e-5f);  // the core's inverse square root
    // A throttle of length 0.5 is within the limit, so it is kept exactly and not stretched to
    // full length.
    locomotion.SetThrottle(vec3(0.5f, 0.0f, 0.0f));
    EXPECT_EQ(locomotion.GetThrottle(), vec3(0.5f, 0.0f, 0.0f));

    // The remaps stay sorted by the source material's row; a null
    // replacement removes one.
    MeshInstance mesh;
    // The sources go in as 0x31, 0x11, 0x21, out of order on purpose. Removing 0x31 must leave
    // 0x11 and 0x21 in that order, with 0x21 still paired with its own replacement 0x91.
    mesh.SetMaterialRemap(MaterialRef(0x31), MaterialRef(0x71));
    mesh.SetMaterialRemap(MaterialRef(0x11), MaterialRef(0x81));
    mesh.SetMaterialRemap(MaterialRef(0x21), MaterialRef(0x91));
    mesh.SetMaterialRemap(MaterialRef(0x31), MaterialRef());
    ASSERT_EQ(mesh.GetMaterialRemaps().Count(), 2u);
    EXPECT_EQ(mesh.GetMaterialRemaps()[0].source.Value(), 0x11u);
    EXPECT_EQ(mesh.GetMaterialRemaps()[1].source.Value(), 0x21u);
    EXPECT_EQ(mesh.GetMaterialRemaps()[1].replacement.Value(), 0x91u);

    // The render mesh hides and shows with the messages.
    CoRenderMesh renderMesh;
    // The component is handed the messages directly, without an entity or a world to deliver them.
    HideMessage hide;
    renderMesh.HandleMessage(hide);
    EXPECT_FALSE(renderMesh.IsActive());
    UnhideMessage unhide;
    renderMesh.HandleMessage(unhide);
    EXPECT_TRUE(renderMesh.IsActive());

    // The level-of-detail holds are counted per mesh set.
    RenderResidency::AddLODRefs(RenderResidency::kAllLevels, 0x51);
    // Two holds on the same mesh set need two releases: the count goes from 2 to 1 and then to 0.
    // Ending at 0 also leaves no hold behind for other tests, as the counts belong to no object
    // made here.
    RenderResidency::AddLODRefs(RenderResidency::kAllLevels, 0x51);
    RenderResidency::ReleaseLODRefs(RenderResidency::kAllLevels, 0x51);
    EXPECT_EQ(RenderResidency::LODRefCount(0x51), 1);
    RenderResidency::ReleaseLODRefs(RenderResidency::kAllLevels, 0x51);
    EXPECT_EQ(RenderResidency::LODRefCount(0x51), 0);

    // A projected light's new diameter asks for a new projection.
    CoProjectedLight light;
    // The flag is cleared first, so that finding it set afterwards can be put down to SetDiameter.
    light.projectionChanged = false;
    light.SetDiameter(4.0f);
    EXPECT_EQ(light.Diameter(), 4.0f);
    EXPECT_TRUE(light.projectionChanged);

    // The sound filter record has the defaults of its five groups.
    const SoundFilterData filter;
    EXPECT_EQ(filter.pitchShiftTarget, -1.0f);
    EXPECT_EQ(filter.lowpassTarget, 22000.0f);
    EXPECT_EQ(filter.emphasisTarget, 1.0f);
    EXPECT_EQ(filter.tinnitusRadius, -1.0f);
    // A field added to or dropped from the attribute list changes this count, so the number has to
    // be kept in step with the record.
    EXPECT_EQ(SoundFilterData::GetAttributeList().Count(), 35u);
}

// A stance picks the preferred direction's clip, else the fallback's, else
// one non-empty list drawn from the simulation's generator (the one draw).
TEST_F(CombatServices, AStancePicksItsDeathClipByDirection) {
    // Left gets two clips, Right one, and the other directions stay empty. That is enough to reach
    // the preferred, the fallback and the drawn choice in turn.
    Stance stance;
    const Stance::Clip a(0x11), b(0x21), c(0x31);
    stance.deathAnims[kDIRECTION_Left].PushBack(a);
    stance.deathAnims[kDIRECTION_Left].PushBack(b);
    stance.deathAnims[kDIRECTION_Right].PushBack(c);
    EXPECT_TRUE(stance.HasDirectionalAnims());
    // This is a copy of the simulation's generator, not a reference. It can foretell the next
    // number without moving the real one.
    RandomGenerator expected = SimRandom();
    // Index 3 lies beyond both lists and is still valid: Left, with two clips, answers its second,
    // and Right below answers its only one.
    EXPECT_EQ(stance.PickDirectionalAnim(kDIRECTION_Left, kDIRECTION_Right, 3), b);
    // Forward has no clips, so the fallback direction decides.
    EXPECT_EQ(stance.PickDirectionalAnim(kDIRECTION_Forward, kDIRECTION_Right, 3), c);
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());  // nothing drawn
    // Neither direction has clips: the list (Left or Right) is the one draw's.
    const uint32_t draw = expected.Next();
    // An even draw picks Left and an odd one Right, the two non-empty lists in order of direction.
    // Index 0 then gives the first clip, a or c.
    EXPECT_EQ(stance.PickDirectionalAnim(kDIRECTION_Forward, kDIRECTION_None, 0), draw % 2 == 0 ? a : c);
    // The copy has advanced by one number, so equality here means the pick took one draw as well.
    // An extra draw would shift every later random choice of the simulation.
    EXPECT_EQ(SimRandom().Peek(), expected.Peek());
}

// Messages that are asked for by name must be registered under exactly that name, derive from
// Message and report the name back.
TEST_F(CombatServices, TheCombatMessagesAreMadeByName) {
    for (const char* name :
         {"TurretEnableMessage", "TurretDisableMessage", "AccessoryDroppedMessage", "GeneratorAffectingEntitiesMessage",
          "GeneratorAffectingNoEntitiesMessage", "KnockedSomeoneDownMessage"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_NE(RTTICast<Message>(object), nullptr) << name;
        EXPECT_STREQ(object->GetType().CStr(), name);
        // The test owns what the factory made and has not passed it on, so it deletes it itself.
        delete object;
    }
}

// The doubles log what combat asks, in order.
TEST_F(CombatServices, TheRecordingDoublesLogTheirCallsInOrder) {
    holder = Make("Holder");
    weapon = Make("Weapon");
    // The doubles are only constructed, never installed by a call here, yet the global getters
    // below reach them. They must therefore stay alive until the last service call.
    test::RecordingInventoryLink link;
    test::RecordingCombatGameplay gameplay;
    test::RecordingCameraShakes shakes;
    test::ServiceDoubles doubles;
    test::RecordingChatterManager chatter;
    // The voices are made with new and handed to their entities. The test deletes the entities
    // alone, in TearDown.
    auto* voice = new test::RecordingVoice();
    ASSERT_TRUE(holder->AddComponent(voice));
    auto* target = new test::RecordingVoice();
    ASSERT_TRUE(weapon->AddComponent(target));

    GetCombatInventoryLink().DropAccessory(*holder, Name::Intern("Armor"), vec3());
    GetCombatGameplay().SetTeam(*weapon, 2, false);
    CameraShakeData shake;
    ApplyCameraShake(vec3(1, 2, 3), shake);  // Strength -1: nothing
    // With a positive strength the same call goes through, so the expected log holds one shake for
    // the two calls.
    shake.strength = 0.5f;
    ApplyCameraShake(vec3(1, 2, 3), shake);
    AudioManager::Get()->ApplyDistanceFilters(SoundFilterData(), vec3(), vec3(0, 0, 5));
    voice->PlayDialogType(Name::Intern("DT_LowHealthComplaint"));
    // Neither has a team: the attack is refused, a kill of a teamless
    // victim and a turret lost without destroyer record nothing.
    EXPECT_FALSE(chatter.OnAttacking(holder, weapon, 4));
    // Recording nothing is not a refusal: this call and the next answer true, while the attack
    // above answers false. The log shows those results as "-> 1" and "-> 0".
    EXPECT_TRUE(chatter.OnTurretDestroyed(weapon, nullptr, kCEMT_Mortar));
    EXPECT_TRUE(chatter.OnKilled(holder, weapon));
    // The double keeps the second entity of the latest event, here the victim of the kill.
    EXPECT_EQ(chatter.lastSecond, weapon);
    // Although two events were accepted, nothing waits in the queue.
    EXPECT_EQ(chatter.PendingCount(0), 0u);
    // The turret type's number is taken from the enumeration, so the expected line follows if its
    // value changes.
    const std::string turret = "ChatterManager::QueueEvent 8 " + std::to_string(int32_t(kCEMT_Mortar)) + " -> 1";
    const std::vector<std::string> expected = {
        "Inventory::DropAccessory Holder Armor", "CoTeam::SetTeam Weapon 2 0",
        "ApplyCameraShake <1 2 3> 0.5",
        "AudioManager::ApplyDistanceFilters",    "CoVoiceBase::PlayDialogType DT_LowHealthComplaint",
        "ChatterManager::QueueEvent 0 4 -> 0",   turret, "ChatterManager::QueueEvent 16 0 -> 1",
    };
    // One comparison covers the order, the arguments and the absence of extra calls, including the
    // shake of strength -1.
    EXPECT_EQ(ServiceCalls(), expected);
}

// A pickup keeps its holder and slot and is placed again when its joint
// changes and when activation draws it.
TEST_F(CombatServices, APickupTakesItsHoldersTeamAndJoint) {
    // The pickup component sits on the weapon, and the holder is the entity that carries it.
    holder = Make("Holder");
    weapon = Make("Weapon");
    test::RecordingCombatGameplay gameplay;
    static const uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    // The lambda captures nothing, so it can be passed as a plain function. It puts the entity
    // named Holder in team 3 and answers -1, no team, for the weapon. The former relations are
    // kept and set again at the end, because they are not tied to this fixture.
    const Entity::TeamRelations previous =
        Entity::SetTeamRelations([](const Entity& e) { return e.GetName() == Name::Intern("Holder") ? 3 : -1; }, table);
    auto* pickup = new test::RecordingPickup();
    ASSERT_TRUE(weapon->AddComponent(pickup));
    pickup->SetHolder(holder, false, kSLOT_Melee);
    EXPECT_EQ(pickup->GetHolder(), holder);
    EXPECT_EQ(pickup->GetSlot(), int32_t(kSLOT_Melee));
    // Having a holder is not enough for the item to be attachable; the answer stays false below
    // even after a joint has been named.
    EXPECT_FALSE(pickup->CanAttachToJoint());
    // A default-made name does not leave the pickup without a joint: it then answers "Rt_Prop".
    pickup->SetAttachJoint(Name());
    EXPECT_EQ(pickup->GetAttachJoint(), Name::Intern("Rt_Prop"));
    pickup->SetAttachJoint(Name::Intern("RightHand"));
    EXPECT_FALSE(pickup->CanAttachToJoint());
    // Two reattachments are expected in all from the two joint calls and this activation, and the
    // last of them is logged before the change of activity.
    pickup->SetActive(true);
    EXPECT_TRUE(pickup->IsActive());
    // The holder has no team component: the item keeps its own.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"CoPickup::SetHolder Holder 0 0", "CoPickup::Reattach",
                                                        "CoPickup::Reattach", "CoPickup::OnActiveChanged 1"}));
    Entity::SetTeamRelations(previous.teamIndex, previous.table);
}

}  // namespace
}  // namespace Yx
