// What the mission HUD's view reads of a weapon in a mech slot: a player's
// simulated weapon keeps an endless clip on every peer, so the rounds, the
// reload and the dry fires come from its local twin; a weapon without a
// twin answers for itself, an endless clip as the unlimited count.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/combat/co_weapon.h"
#include "game/combat/test_prototype_text.h"
#include "game/hud/game_hud_view.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/prototype/prototype.h"
#include "ui/hud_game_view.h"

namespace Yx {
namespace {

constexpr const char* kGunPrototype =
    "Prototype { Name = HudGun; Parent = BaseEntity; Components = [CoTransform { }, "
    "CoWeapon { NumberOfRoundsInClip = 30; ReloadDuration = 1.5; }]; }\n";

class HudWorld : public EntityWorld {
public:
    explicit HudWorld(uint32_t index) : EntityWorld(index) {}
    ~HudWorld() override { DestroyAllEntities(); }
};

class HudWeaponView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_prototypes.Install());
        EntityWorld::Register(&game);
        EntityWorld::Register(&local);
    }
    void TearDown() override {
        game.DestroyAllEntities();
        local.DestroyAllEntities();
        ProcessPendingDestroys();
        EntityWorld::Unregister(&local);
        EntityWorld::Unregister(&game);
        m_prototypes.Uninstall();
    }
    CoWeapon& Gun(EntityWorld& world) {
        Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("HudGun")), Domain::GetDefault(),
                                                 Prototype::kCreate_AddToWorld, quat(0, 0, 0, 1), &world);
        EXPECT_NE(entity, nullptr);
        return *CoWeapon::Of(entity);
    }
    // A player's weapon as the owner's machine has it: the simulated one
    // with its endless clip, linked both ways to its local twin.
    static void Link(CoWeapon& simulated, CoWeapon& twin) {
        simulated.numberOfRoundsInClip = CoWeapon::kUnlimitedClip;
        simulated.SetRoundsLeft(CoWeapon::kUnlimitedClip);
        simulated.SetTwinEntity(twin.GetEntity());
        simulated.twinRole = CoWeapon::kTwin_Simulated;
        twin.SetSimulatedEntity(simulated.GetEntity());
        twin.twinRole = CoWeapon::kTwin_Local;
    }

    HudWorld game{WORLD_Game};
    HudWorld local{WORLD_LocalGame};

private:
    test::OneFilePrototypes m_prototypes{kGunPrototype};
};

TEST_F(HudWeaponView, ASlotShowsTheTwinsCountAndAnUnlinkedWeaponItsOwn) {
    CoWeapon& simulated = Gun(game);
    CoWeapon& twin = Gun(local);
    CoWeapon& ordinary = Gun(game);
    CoWeapon& endless = Gun(game);
    Link(simulated, twin);
    twin.SetRoundsLeft(12);
    twin.dryFireTotal = 3;
    simulated.dryFireTotal = 1;  // the operation not yet applied at its tick
    ordinary.SetRoundsLeft(7);
    endless.numberOfRoundsInClip = CoWeapon::kUnlimitedClip;
    endless.SetRoundsLeft(CoWeapon::kUnlimitedClip);

    const struct {
        const char* name;
        const CoWeapon* weapon;
        int32_t ammo;
        uint32_t dryFires;
    } cases[] = {
        {"the simulated weapon of the owner's machine", &simulated, 12, 3},
        {"a weapon without a twin", &ordinary, 7, 0},
        {"an endless clip without a twin", &endless, CoWeapon::kUnlimitedClip, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HudWeaponSlot slot;
        slot.inLoadout = true;
        slot.icon = 5;
        ReadHudWeapon(*c.weapon, slot);
        EXPECT_TRUE(slot.hasWeapon);
        EXPECT_EQ(slot.ammo, c.ammo);
        EXPECT_EQ(slot.dryFireCount, c.dryFires);
        EXPECT_EQ(slot.reloadTicksLeft, 0);
        EXPECT_EQ(slot.reloadTicksTotal, 45);  // 1.5 s at 30 ticks a second
        EXPECT_TRUE(slot.inLoadout);
        EXPECT_EQ(slot.icon, 5);
    }

    // The twin gone (its world emptied): the simulated weapon answers again.
    twin.GetEntity()->Destroy();
    ProcessPendingDestroys();
    HudWeaponSlot slot;
    ReadHudWeapon(simulated, slot);
    EXPECT_EQ(slot.ammo, CoWeapon::kUnlimitedClip);
}

}  // namespace
}  // namespace Yx
