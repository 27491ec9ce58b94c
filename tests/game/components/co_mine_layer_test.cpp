// CoMineLayer: the slot angles (float, the last at 360; counts below 0 or
// refused), the laying as the muzzle passes each empty slot, the wrap, the
// refill of a gone mine, the pause by turret messages, the placer's credit
// and the detonation's fuses.
#include <gtest/gtest.h>

#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_messages.h"
#include "game/combat/emplacement_owner.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_mine_layer.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "object/prototype/prototype_library.h"

namespace Yx {
namespace {

constexpr const char* kMinePrototypes =
    "Prototype { Name = TestMine; Parent = BaseEntity; Components = [CoTransform { }, CoSelfDestruct { }]; }\n"
    "Prototype { Name = TestDud; Parent = BaseEntity; Components = [CoTransform { }]; }\n"
    "Prototype { Name = TestMuzzle; Parent = BaseEntity; Components = [CoTransform { }]; }\n";

Entity* s_placer = nullptr;
Entity* PlacerOf(const Entity&) { return s_placer; }

class MineLayerTest : public test::WeaponVariantFixture {
protected:
    void SetUp() override {
        WeaponVariantFixture::SetUp();
        ASSERT_TRUE(prototypes.Install());
        m_previousOwner = SetEmplacementOwnerQuery(&PlacerOf);
    }
    void TearDown() override {
        SetEmplacementOwnerQuery(m_previousOwner);
        s_placer = nullptr;
        WeaponVariantFixture::TearDown();
        prototypes.Uninstall();
    }
    CoMineLayer& MakeLayer(int32_t mines, float speed = 90.0f, const char* mine = "TestMine") {
        Entity* entity = Make("Layer", nullptr);
        auto* layer = new CoMineLayer();
        layer->maxNumMines = mines;
        layer->rotationSpeed = speed;
        layer->mineProto = PrototypeRef(FindPrototype(Name::Intern(mine)));
        layer->muzzleProto = PrototypeRef(FindPrototype(Name::Intern("TestMuzzle")));
        EXPECT_TRUE(entity->AddComponent(layer));
        return *layer;
    }
    static uint32_t Laid(const CoMineLayer& layer) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < layer.SlotCount(); ++i)
            count += layer.Mine(i) != nullptr ? 1u : 0u;
        return count;
    }
    // Whole seconds at 30 ticks each.
    static void Run(CoMineLayer& layer, int seconds) {
        for (int i = 0; i < seconds * 30; ++i)
            layer.Tick(kStep);
    }

    test::OneFilePrototypes prototypes{kMinePrototypes};

private:
    EmplacementOwnerQuery m_previousOwner = nullptr;
};

TEST_F(MineLayerTest, SlotsAreEvenlySpacedInFloatWithTheLastAtFullTurn) {
    const struct {
        int32_t count;
        uint32_t slots;
        float first;
    } cases[] = {{4, 4, 90.0f}, {7, 7, 360.0f / 7.0f}, {0, 0, 0.0f}, {-3, 0, 0.0f}, {2000000000, 0, 0.0f}};
    for (const auto& c : cases) {
        CoMineLayer& layer = MakeLayer(c.count);
        ASSERT_EQ(layer.SlotCount(), c.slots) << c.count;
        if (c.slots > 0) {
            EXPECT_EQ(layer.SlotAngle(0), c.first);
            EXPECT_EQ(layer.SlotAngle(c.slots - 1), 360.0f) << c.count;
        }
        ASSERT_NE(layer.Muzzle(), nullptr);
        EXPECT_EQ(layer.Muzzle()->GetCoTransform()->GetParent(), layer.GetEntity()->GetCoTransform());
        layer.GetEntity()->Destroy();
        world.ProcessDestroyList();
    }
}

// At 90 degrees a second the first mine comes after one second and the ring
// is full after four; none without slots; a mine that is gone is replaced
// on the muzzle's next pass of its slot.
TEST_F(MineLayerTest, MinesAreLaidAsTheMuzzlePassesEmptySlots) {
    CoMineLayer& layer = MakeLayer(4);
    layer.Tick(kStep);
    for (int i = 1; i < 29; ++i)
        layer.Tick(kStep);
    EXPECT_EQ(Laid(layer), 0u);
    Run(layer, 1);
    EXPECT_EQ(Laid(layer), 1u);
    EXPECT_NE(layer.Mine(0), nullptr);
    Run(layer, 3);
    EXPECT_EQ(Laid(layer), 4u);
    EXPECT_LT(layer.MuzzleAngle(), 360.0f);
    Entity* gone = layer.Mine(1);
    gone->Destroy();
    world.ProcessDestroyList();
    Run(layer, 1);
    EXPECT_EQ(Laid(layer), 3u) << "180 not yet passed again";
    Run(layer, 1);
    EXPECT_EQ(Laid(layer), 4u);
    EXPECT_NE(layer.Mine(1), gone);

    CoMineLayer& none = MakeLayer(0);
    Run(none, 5);
    EXPECT_EQ(Laid(none), 0u);
}

// A step across 360 lays the 360 slot's mine before the angle wraps.
TEST_F(MineLayerTest, AStepAcrossTheFullTurnLaysItsSlotBeforeTheWrap) {
    CoMineLayer& layer = MakeLayer(4, 3000.0f);  // 100 degrees a tick
    for (int i = 0; i < 3; ++i)
        layer.Tick(kStep);
    EXPECT_EQ(Laid(layer), 3u);
    layer.Tick(kStep);  // 300 -> 400: slot 360, then 40
    EXPECT_NE(layer.Mine(3), nullptr);
    EXPECT_NEAR(layer.MuzzleAngle(), 40.0f, 1e-3f);
}

TEST_F(MineLayerTest, TurretMessagesPauseAndResume) {
    CoMineLayer& layer = MakeLayer(4);
    TurretDisableMessage off;
    layer.HandleMessage(off);
    Run(layer, 2);
    EXPECT_EQ(layer.MuzzleAngle(), 0.0f);
    EXPECT_EQ(Laid(layer), 0u);
    TurretEnableMessage on;
    layer.HandleMessage(on);
    Run(layer, 2);
    EXPECT_EQ(Laid(layer), 2u);
}

// The placer of the emplacement is credited; the detonation lights each
// self-destructing mine's fuse within a second and destroys any other.
TEST_F(MineLayerTest, ThePlacerIsCreditedAndDetonationFusesTheMines) {
    s_placer = Make("Placer", nullptr);
    CoMineLayer& layer = MakeLayer(2, 180.0f);
    Run(layer, 2);
    ASSERT_EQ(Laid(layer), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(CoSelfDestruct::Of(layer.Mine(i))->GetOwner(), s_placer);
    layer.DetonateMines();
    for (uint32_t i = 0; i < 2; ++i) {
        const CoSelfDestruct* fuse = CoSelfDestruct::Of(layer.Mine(i));
        EXPECT_TRUE(fuse->IsFuseLit());
        EXPECT_GE(fuse->FuseTime(), 0.0f);
        EXPECT_LT(fuse->FuseTime(), 1.0f);
    }
    CoMineLayer& duds = MakeLayer(1, 360.0f, "TestDud");
    Run(duds, 1);
    Entity* dud = duds.Mine(0);
    ASSERT_NE(dud, nullptr);
    duds.DetonateMines();
    EXPECT_TRUE(dud->IsDestroyed());
}

TEST_F(MineLayerTest, RemovalDestroysTheMuzzleAndLeavesTheMines) {
    CoMineLayer& layer = MakeLayer(1, 360.0f);
    Run(layer, 1);
    Entity* mine = layer.Mine(0);
    Entity* muzzle = layer.Muzzle();
    ASSERT_NE(mine, nullptr);
    layer.OnRemoved();
    EXPECT_TRUE(muzzle->IsDestroyed());
    EXPECT_FALSE(mine->IsDestroyed());
}

}  // namespace
}  // namespace Yx
