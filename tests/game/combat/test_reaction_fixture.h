// A small world for the reaction, damage-state and death tests: response
// tables, gib descriptions, stances and clips given through the seams.
//
// TableGameplay answers CollectDamagePairs from the pairs a test lists per
// table name (every pair for every damage type: the filters under test are
// the damageable's) and the gib description's damage states and parts from
// its vectors; the other calls are RecordingCombatGameplay's. Stances and
// clips are bound as runtime resources. Unit() makes a living damageable
// entity with a locomotion, a locomotion animation in a stance and a
// response table "Hit"; Tick() runs the damageable, its machine and the
// skeleton pass.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_resource.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/memory.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "navigation/co_locomotion.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_type.h"
#include "resources/rs_instance_mgr.h"

namespace Yx::test {

class TableGameplay : public RecordingCombatGameplay {
public:
    void CollectDamagePairs(const DamageResponseTableRef& table, DamageTypes, Array<DamagePairView>& out) const override {
        const auto found = tables.find(table.GetName().CStr());
        if (found != tables.end())
            for (const DamagePairView& pair : found->second)
                out.PushBack(pair);
    }
    uint32_t GibDamageStateCount(const GibDataRef& gibs) const override {
        return gibs.IsEmpty() ? 0 : uint32_t(states.size());
    }
    bool GetGibDamageState(const GibDataRef& gibs, uint32_t index, GibDamageState& out) const override {
        if (gibs.IsEmpty() || index >= states.size())
            return false;
        out = states[index];
        return true;
    }
    uint32_t GibPartCount(const GibDataRef& gibs) const override { return gibs.IsEmpty() ? 0 : uint32_t(parts.size()); }
    bool GetGibPart(const GibDataRef& gibs, uint32_t index, GibDismembermentPart& out) const override {
        if (gibs.IsEmpty() || index >= parts.size())
            return false;
        out = parts[index];
        return true;
    }
    bool ReclaimStoppedGib() override { return true; }
    void StartDeathDerez(Entity& entity, float delay, float duration, float thirdTime, bool sink) override {
        LogServiceCall("CoDerez::StartDeath %s %g %g %g %d", EntityText(&entity), double(delay), double(duration),
                       double(thirdTime), sink);
    }

    std::map<std::string, std::vector<DamagePairView>> tables;
    std::vector<GibDamageState> states;
    std::vector<GibDismembermentPart> parts;
};

// A pair that passes every test but its state's own.
inline DamagePairView Pair(const State* response) {
    DamagePairView pair;
    pair.probability = 1.0f;
    pair.response = response;
    return pair;
}

class ReactionFixture : public DamageableFixture {
protected:
    void TearDown() override {
        skeletons.clear();
        DamageableFixture::TearDown();
    }
    // A clip of seconds whose root travels root over its length. It stays
    // referenced: a clip node releasing it last would unload it for the
    // next unit (the resource system deletes it at shut-down).
    RsRef<AnimResource> Clip(float seconds, const vec3& root = vec3()) {
        AnimResource* clip = AnimResource::Create();
        clip->SetDuration(seconds);
        clip->SetRootTranslation(root);
        uint32_t ref = kRsNullRef;
        manager->BindRuntimeInstance(ref, &AnimResource::StaticRsDescriptor(), clip);
        RsRef<AnimResource> held(ref);
        held.AddRef();
        return held;
    }
    StanceRef MakeStance(const std::function<void(Stance&)>& fill) {
        // The resource system frees it as it allocates its own.
        auto* stance = new (Memory::New(sizeof(Stance), kMEMTAG_Gameplay)) Stance();
        fill(*stance);
        uint32_t ref = kRsNullRef;
        manager->BindRuntimeInstance(ref, &Stance::StaticRsDescriptor(), stance);
        return StanceRef(ref);
    }

    // A living unit at the origin facing +Z, in stance (none: no locomotion
    // animation), reacting from "Hit" and dying from "Death"; with character
    // its transform is a RecordingPhysicsCharacter of mass 100.
    Entity* Unit(const char* name, const StanceRef& stance, const std::function<void(CoDamageable&)>& setup = {},
                 bool character = false) {
        Entity* unit = Entity::Create(Name::Intern(name), &world, &domain);
        if (character) {
            auto* body = new RecordingPhysicsCharacter();
            EXPECT_TRUE(unit->AddComponent(body));
            body->SetMass(100.0f);
        } else {
            EXPECT_TRUE(unit->AddComponent(new CoTransform()));
        }
        if (stance.IsValid()) {
            // The stance layer plays its stance on the unit's skeleton.
            auto* animation = new RecordingLocomotionAnimation();
            EXPECT_TRUE(unit->AddComponent(animation));
            animation->SetBaseStance(stance);
            skeletons.push_back(std::make_unique<CombatSkeletonDouble>(
                *unit, std::initializer_list<CombatJoint>{{"Root", -1, vec3()}}));
        } else {
            EXPECT_TRUE(unit->AddComponent(new RecordingLocomotion()));
        }
        auto* damageable = new CoDamageable();
        damageable->damageResponses.SetName("Hit");
        damageable->deathResponses.SetName("Death");
        if (setup)
            setup(*damageable);
        EXPECT_TRUE(unit->AddComponent(damageable));
        ServiceCalls().clear();
        return unit;
    }

    static StateMachine& Machine(const Entity* unit) { return *D(unit).GetStateMachine(); }
    static const char* Current(const Entity* unit) {
        const State* state = Machine(unit).GetCurrentState();
        return state != nullptr ? state->GetType().CStr() : "-";
    }
    // Ticks of the damageable and its machine, then the unit's skeleton
    // pass (its clip nodes play, end and tell their listeners), as the
    // simulation runs them.
    void Tick(Entity* unit, uint32_t ticks = 1, float dt = 1.0f / 30.0f) {
        for (uint32_t i = 0; i < ticks; ++i) {
            world.Advance(1);
            D(unit).Tick(dt);
            Machine(unit).Tick(dt);
            if (CoSkeleton* skeleton = CoSkeleton::Of(unit); skeleton != nullptr && skeleton->Tick(0, dt, nullptr))
                skeleton->PostTick_Finish(true);
        }
    }
    // A hit of type with impulse from the attacker (may be null).
    static DamageInfo Hit(float amount, DamageTypes type = kDAMAGE_Normal, const vec3& impulse = vec3(),
                          Entity* attacker = nullptr, float responseTime = -1.0f, float responseDistance = -1.0f) {
        return DamageInfo(nullptr, attacker, amount, type, vec3(), vec3(0.0f, 0.0f, 1.0f), impulse, responseDistance,
                          responseTime, true);
    }

    // The skeleton of the last unit made with a stance.
    CombatSkeletonDouble& LastSkeleton() { return *skeletons.back(); }

    TableGameplay gameplay;
    std::vector<std::unique_ptr<CombatSkeletonDouble>> skeletons;
};

}  // namespace Yx::test
