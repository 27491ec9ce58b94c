// The water volume: exclusions, the entrance threshold, idle and motion
// effects swapping, exit records and materials, the buff every tick, and an
// occupant order that does not depend on the effect system.
#include "game/components/co_water_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/buffs/co_team.h"
#include "game/buffs/test_buff_world.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/combat/co_damageable.h"
#include "game/components/test_plain_body.h"
#include "game/rules/test_service_doubles.h"
#include "physics/terrain/water_effect_table.h"
#include "physics/world/kit_physics_world.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr float kWaterTick = 1.0f / 30.0f;

class WaterVolumeTest : public test::BuffWorld {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        Rs_Descriptor& type = WaterEffectTable::StaticRsDescriptor();
        auto* table = new WaterEffectTable;
        WaterEffectData& row = table->materialMap[kPMT_Water];
        row.entranceEffect.SetName("Fx/Splash");
        row.exitEffect.SetName("Fx/Drip");
        row.idleEffect.SetName("Fx/Ripple");
        row.motionEffect.SetName("Fx/Wake");
        row.motionEffectMinSpeed = 2.0f;
        waterEffects = WaterEffectTableRef(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, table))));
        Rs_Descriptor& buffType = Buff::StaticRsDescriptor();
        auto* wet = static_cast<Buff*>(buffType.manager->CreateObject(buffType));
        wet->buffID = Name::Intern("Wet");
        wet->duration = 0.5f;
        wet->stackable = kBST_Refill;
        wetBuff = RsRef<Buff>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&buffType, wet))));

        Entity* pool = Make("Pool", false);
        volume = new CoWaterVolume;
        pool->AddComponent(volume);
        volume->SetAABB(Box3{vec3(-5.0f, -3.0f, -5.0f), vec3(5.0f, 2.0f, 5.0f)});
        test::ServiceCalls().clear();
    }
    void TearDown() override {
        test::BuffWorld::TearDown();
        Rs_Shutdown();
    }
    // A swimmer whose physics reports velocity along x; team -1: none.
    Entity* Swimmer(const char* name, int32_t team = -1) {
        Entity* entity = Make(name, false);
        auto* physics = new test::PlainBody;
        entity->AddComponent(physics);
        for (const Attribute* attribute : CoPhysics::GetAttributeList())
            if (std::string(attribute->GetName().CStr()) == "WaterEffects")
                attribute->SetValue(static_cast<CoPhysics*>(physics), &waterEffects);
        entity->AddComponent(new CoDamageable);
        AddBuffAggregator(*entity);
        if (team >= 0)
            static_cast<CoTeam*>(entity->AddCoTeam())->SetTeam(team, true);
        return entity;
    }
    static void Speed(Entity* entity, float speed) {
        static_cast<CoPhysics*>(entity->GetCoTransform())->SetVelocity(vec3(speed, 0.0f, 0.0f));
    }
    static PhysicalMaterialType Material(Entity* entity) {
        return static_cast<CoPhysics*>(entity->GetCoTransform())->GetPhysicalMaterial();
    }
    void Report(std::initializer_list<Entity*> entered, std::initializer_list<Entity*> left) {
        Array<TrackedEntry> in;
        Array<TrackedEntry> out;
        for (Entity* e : entered) {
            TrackedEntry entry;
            entry.entity.Set(e);
            in.PushBack(entry);
        }
        for (Entity* e : left) {
            TrackedEntry entry;
            entry.entity.Set(e);
            out.PushBack(entry);
        }
        volume->OnTriggerVolumeChanged(*volume, in, out);
    }
    // Effects asked for so far (the test's effects are not loaded, so
    // every one answers the null handle).
    static int Created() {
        return int(std::count_if(test::ServiceCalls().begin(), test::ServiceCalls().end(), [](const std::string& line) {
            return line.rfind("EffectManager::CreateEffect", 0) == 0;
        }));
    }

    test::RecordingEffectManager effects;
    WaterEffectTableRef waterEffects;
    RsRef<Buff> wetBuff;
    CoWaterVolume* volume = nullptr;
};

// The excluded team and a listed type cross without material, effects or
// buff; team 13 excludes nobody.
TEST_F(WaterVolumeTest, ExcludedEntitiesCrossUntouched) {
    volume->buff = wetBuff;
    volume->excludedTeam = kTEAM_Hostile;
    Entity* enemy = Swimmer("Enemy", kTEAM_Hostile);
    Entity* crate = Swimmer("Crate");
    crate->SetCreatingType(&CoTeam::StaticType());
    volume->excludedProtoList.PushBack(Name::Intern("CoTeam"));
    Entity* friendly = Swimmer("Friend", kTEAM_Player0);
    Speed(enemy, 5.0f);
    Report({enemy, crate, friendly}, {});
    volume->Tick(kWaterTick);
    EXPECT_EQ(Material(enemy), kPMT_None);
    EXPECT_EQ(Material(crate), kPMT_None);
    EXPECT_EQ(Material(friendly), kPMT_Water);
    EXPECT_EQ(CoBuffAggregator::Of(enemy)->ActiveBuffs().Count(), 0u);
    EXPECT_EQ(CoBuffAggregator::Of(friendly)->ActiveBuffs().Count(), 1u);
    ASSERT_EQ(volume->Occupants().Count(), 1u);
    EXPECT_EQ(CoWaterVolume::kNoExcludedTeam, 13);
}

// Entrance needs strictly more than the minimum speed (the motion and idle
// effects start with every entry); the exit effect likewise.
TEST_F(WaterVolumeTest, EntranceAndExitThresholds) {
    Entity* exact = Swimmer("Exact");
    Speed(exact, 1.0f);
    Report({exact}, {});
    EXPECT_EQ(Created(), 2);
    Entity* fast = Swimmer("Fast");
    Speed(fast, 1.5f);
    Report({fast}, {});
    EXPECT_EQ(Created(), 5);
    EXPECT_EQ(Material(fast), kPMT_Water);
    EXPECT_EQ(volume->Occupants().Count(), 2u);
    Report({}, {exact});
    EXPECT_EQ(Created(), 5);
    Report({}, {fast});
    EXPECT_EQ(Created(), 6);
}

// A slow exit keeps no record; a fast one keeps it for exactly one tick,
// whether or not the effect system made an instance. The material is
// kPMT_Num afterwards.
TEST_F(WaterVolumeTest, ExitRecordsFollowTheDataNotTheEffects) {
    for (const bool nullHandles : {false, true}) {
        effects.nullHandles = nullHandles;
        Entity* slow = Swimmer(nullHandles ? "Slow1" : "Slow0");
        Entity* fast = Swimmer(nullHandles ? "Fast1" : "Fast0");
        Entity* stay = Swimmer(nullHandles ? "Stay1" : "Stay0");
        Report({slow, fast, stay}, {});
        volume->Tick(kWaterTick);
        Speed(slow, 0.5f);
        Speed(fast, 3.0f);
        Report({}, {slow, fast});
        EXPECT_EQ(Material(slow), kPMT_Num);
        EXPECT_EQ(Material(fast), kPMT_Num);
        ASSERT_EQ(volume->Occupants().Count(), 2u) << nullHandles;
        EXPECT_EQ(volume->Occupants()[0].entity.Peek(), stay) << nullHandles;
        EXPECT_EQ(volume->Occupants()[1].entity.Peek(), fast) << nullHandles;
        EXPECT_FALSE(volume->Occupants()[1].inWater);
        volume->Tick(kWaterTick);
        ASSERT_EQ(volume->Occupants().Count(), 1u);
        EXPECT_EQ(volume->Occupants()[0].entity.Peek(), stay);
        Report({}, {stay});
        volume->Tick(kWaterTick);
        EXPECT_TRUE(volume->Occupants().IsEmpty());
    }
}

}  // namespace
}  // namespace Yx
