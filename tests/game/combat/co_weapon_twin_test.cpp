// A player's weapon and its local twin: the twin made in the local
// player's LocalGame world (never the Game world), the roles and links, the
// simulated weapon hidden on the owner's machine, the unlimited clip, the
// weapon operations the twin sends, and the teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"
#include "effects/co_effect.h"
#include "game/combat/co_weapon.h"
#include "game/combat/weapon_enums.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "game/rules/mech_controller_seams.h"
#include "game/rules/player_mech_seams.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity_handle.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_render_mesh.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_gateway.h"
#include "sim/sim_world.h"
#include "support/test_support.h"

namespace Yx {

// A weapon that records the ticks it fired on.
class TwinTestWeapon : public CoWeapon {
    YX_RTTI_DECLARE(TwinTestWeapon)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<TwinTestWeapon, CoWeapon>([](AttributeDeclarer<TwinTestWeapon>&) {});
    }
    void FireWeapon() override {
        shots.push_back(GetEntity()->GetWorld()->ElapsedTicks());
        CoWeapon::FireWeapon();
    }
    std::vector<uint32_t> shots;
};
YX_RTTI_DEFINE(TwinTestWeapon, CoWeapon)

namespace {

constexpr const char* kTwinPrototypes =
    "Prototype { Name = TwinGun; Parent = BaseEntity; Components = [CoTransform { }, CoRenderMesh { }, "
    "CoEffect { }, TwinTestWeapon { RangedWeaponMode = kRWM_None; FireInterval = 0.1; NumberOfRoundsInClip = 2; "
    "NumAdditionalShots = 2; UseAutomaticFiring = true; }]; }\n";

// The LocalGame world of the twins.
class TwinLocalWorld : public EntityWorld {
public:
    TwinLocalWorld() : EntityWorld(WORLD_LocalGame) {}
    ~TwinLocalWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(SimWorld::kBaseStep); }
};

// The player controllers' side: the holder has a simulated controller,
// whose local player link the test chooses.
class TwinControllers : public MechControllerSeams {
public:
    bool HasSlavePlayer(const Entity& mech) const override { return slave; }
    Entity* LocalPlayerEntity(const Entity& mech) const override { return local.Peek(); }
    bool slave = true;
    EntityRef local;
};

// The session's lock-step gateway, keeping what is sent.
class TwinGateway : public SessionGateway, public LockstepGateway {
public:
    void Init(const SetupData*, uint32_t, bool) override {}
    void Update() override {}
    void OnPeerInputDelay(int32_t, uint32_t) override {}
    bool IsRunning() const override { return true; }
    bool IsPaused() const override { return false; }
    bool IsTickReady() override { return true; }
    void SendInputMessage(InputMessage* message) override { sent.emplace_back(message); }
    void TakeTickInputs(Array<InputMessage*>&) override {}
    void AdjustInputDelay() override {}
    int32_t LocalPlayerIndex() const override { return 0; }

    static inline TwinGateway* made = nullptr;
    std::vector<std::unique_ptr<InputMessage>> sent;
};

class WeaponTwin : public test::DamageableFixture {
protected:
    void SetUp() override {
        test::DamageableFixture::SetUp();
        RegisterWeaponEnums();
        ASSERT_TRUE(m_prototypes.Install());
        EntityWorld::Register(&localWorld);
        m_previousSeams = SetMechControllerSeams(&controllers);
        mech = Make("Mech");
        local = Entity::Create(Name::Intern("Local"), &localWorld, &domain);
        controllers.local.Set(local);
    }
    void TearDown() override {
        controllers.local.Set(nullptr);
        SetMechControllerSeams(m_previousSeams);
        localWorld.DestroyAllEntities();
        world.DestroyAllEntities();
        ProcessPendingDestroys();
        EntityWorld::Unregister(&localWorld);
        m_prototypes.Uninstall();
        test::DamageableFixture::TearDown();
    }
    // A weapon of the TwinGun prototype held by the mech in slot.
    TwinTestWeapon& HeldWeapon(int32_t slot = kSLOT_RightArm3) {
        Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("TwinGun")), &domain,
                                                 Prototype::kCreate_AddToWorld, quat(0, 0, 0, 1), &world);
        auto* weapon = static_cast<TwinTestWeapon*>(CoWeapon::Of(entity));
        weapon->SetHolder(mech, false, slot);
        return *weapon;
    }
    static TwinTestWeapon* TwinOf(const CoWeapon& weapon) {
        return static_cast<TwinTestWeapon*>(CoWeapon::Of(weapon.TwinEntity()));
    }

    TwinLocalWorld localWorld;
    TwinControllers controllers;
    Entity* mech = nullptr;
    Entity* local = nullptr;

private:
    test::OneFilePrototypes m_prototypes{kTwinPrototypes};
    MechControllerSeams* m_previousSeams = nullptr;
};

// The owner's machine: the twin is made in the local player's world with
// the weapon's holder, slot and joint; the links and roles are set both
// ways; the simulated weapon is hidden and its effect made invisible, its
// effect left running as it was; and nothing reaches the Game world's
// handles, generator or trace.
TEST_F(WeaponTwin, MadeInTheLocalPlayersWorld) {
    TwinTestWeapon& weapon = HeldWeapon();
    weapon.SetAttachJoint(Name::Intern("Rt_Arm_C"));
    const uint32_t handles = EntityHandleTable::UsedCount(WORLD_Game);
    const uint32_t draw = world.Random().Peek();
    test::TraceLines trace;
    weapon.OnPlayerCreationComplete();

    TwinTestWeapon* twin = TwinOf(weapon);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetEntity()->GetWorld(), &localWorld);
    EXPECT_EQ(twin->GetEntity()->GetPrototypeName(), Name::Intern("TwinGun"));
    EXPECT_EQ(twin->GetHolder(), mech);
    EXPECT_EQ(twin->GetSlot(), int32_t(kSLOT_RightArm3));
    EXPECT_EQ(twin->GetAttachJoint(), Name::Intern("Rt_Arm_C"));
    EXPECT_EQ(weapon.twinRole, CoWeapon::kTwin_Simulated);
    EXPECT_EQ(twin->twinRole, CoWeapon::kTwin_Local);
    EXPECT_EQ(weapon.GetLinkedWeapon(), twin);
    EXPECT_EQ(twin->GetLinkedWeapon(), &weapon);
    EXPECT_FALSE(CoRenderMesh::Of(weapon.GetEntity())->GetMeshInstance().shown);
    EXPECT_TRUE(CoRenderMesh::Of(twin->GetEntity())->GetMeshInstance().shown);
    const CoEffect* effect = weapon.GetEntity()->GetComponent<CoEffect>();
    EXPECT_EQ(effect->GetIntensity(), 0.0f);
    EXPECT_TRUE(effect->IsEnabled());
    EXPECT_EQ(twin->GetEntity()->GetComponent<CoEffect>()->GetIntensity(), 1.0f);
    EXPECT_EQ(weapon.numberOfRoundsInClip, CoWeapon::kUnlimitedClip);
    EXPECT_EQ(weapon.RoundsLeft(), CoWeapon::kUnlimitedClip);
    EXPECT_EQ(twin->numberOfRoundsInClip, 2);

    EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), handles);
    EXPECT_EQ(world.Random().Peek(), draw);
    EXPECT_TRUE(trace.lines.empty());

    // A second completion keeps the twin; a twin makes none of its own.
    weapon.OnPlayerCreationComplete();
    twin->OnPlayerCreationComplete();
    EXPECT_EQ(TwinOf(weapon), twin);
    EXPECT_EQ(localWorld.EntityCount(), 2u);
}

// Where no twin is made: a local player entity outside the LocalGame world
// (logged once, the Game world untouched), a remote player's mech (no local
// link), a holder without a simulated controller (not even the clip).
TEST_F(WeaponTwin, WhereNoTwinIsMade) {
    struct Case {
        const char* name;
        bool slave;
        bool localInGame;
        bool linked;
        bool unlimited;
        bool logged;
    } cases[] = {
        {"local player in the Game world", true, true, true, true, true},
        {"remote player", true, false, false, true, false},
        {"no simulated controller", false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controllers.slave = c.slave;
        Entity* gameLocal = c.localInGame ? Make("GameLocal") : nullptr;
        controllers.local.Set(c.localInGame ? gameLocal : (c.linked ? local : nullptr));
        TwinTestWeapon& weapon = HeldWeapon();
        const uint32_t handles = EntityHandleTable::UsedCount(WORLD_Game);
        const uint32_t draw = world.Random().Peek();
        test::TraceLines trace;
        test::TraceCapture capture;
        weapon.OnPlayerCreationComplete();
        EXPECT_EQ(weapon.TwinEntity(), nullptr);
        EXPECT_EQ(weapon.twinRole, CoWeapon::kTwin_Ordinary);
        EXPECT_EQ(weapon.numberOfRoundsInClip == CoWeapon::kUnlimitedClip, c.unlimited);
        EXPECT_EQ(capture.ErrorCount(), c.logged ? 1 : 0);
        EXPECT_EQ(EntityHandleTable::UsedCount(WORLD_Game), handles);
        EXPECT_EQ(world.Random().Peek(), draw);
        EXPECT_TRUE(trace.lines.empty());
        EXPECT_EQ(localWorld.EntityCount(), 1u);  // the local player only
    }
}

// Destroying the twin clears the simulated weapon's link; destroying the
// simulated weapon destroys the twin.
TEST_F(WeaponTwin, Teardown) {
    TwinTestWeapon& first = HeldWeapon();
    first.OnPlayerCreationComplete();
    TwinTestWeapon* twin = TwinOf(first);
    ASSERT_NE(twin, nullptr);
    Entity* twinEntity = twin->GetEntity();
    twinEntity->Destroy();
    localWorld.DestroyAllEntities();
    ProcessPendingDestroys();
    EXPECT_EQ(first.TwinEntity(), nullptr);
    EXPECT_EQ(first.GetLinkedWeapon(), nullptr);

    local = Entity::Create(Name::Intern("Local"), &localWorld, &domain);
    controllers.local.Set(local);
    TwinTestWeapon& second = HeldWeapon(kSLOT_LeftArm1);
    second.OnPlayerCreationComplete();
    Entity* secondTwin = second.TwinEntity();
    ASSERT_NE(secondTwin, nullptr);
    second.GetEntity()->Destroy();
    world.DestroyAllEntities();
    ProcessPendingDestroys();
    EXPECT_TRUE(secondTwin->IsDestroyed());
}

class WeaponOperationSending : public WeaponTwin {
protected:
    void SetUp() override {
        WeaponTwin::SetUp();
        m_previousFactory = SetGatewayFactory([](GameSession&) -> SessionGateway* {
            TwinGateway::made = new TwinGateway();
            return TwinGateway::made;
        });
    }
    void TearDown() override {
        session.End();
        SetGatewayFactory(m_previousFactory);
        TwinGateway::made = nullptr;
        WeaponTwin::TearDown();
    }
    // A session whose player 0 is the mech, with its gateway.
    TwinGateway& StartSession() {
        Entity* player = mech;
        EXPECT_NE(session.Start(1, [player](int32_t) { return player; }), nullptr);
        EXPECT_TRUE(session.Session()->CreateGateway(0, false));
        return *TwinGateway::made;
    }
    static std::vector<uint8_t> Written(InputMessage& message) {
        ArrayWriter writer;
        EXPECT_TRUE(InputMessage::Write(writer, message));
        return std::vector<uint8_t>(writer.Bytes().Data(), writer.Bytes().Data() + writer.Bytes().Count());
    }

    test::CombatSession session;

private:
    GatewayFactory m_previousFactory = nullptr;
};

// Each operation goes to the session's gateway as one message of the
// holder's player index, its slot and its code; the wire byte packs slot
// 13 and operation 3 as 0x3D.
TEST_F(WeaponOperationSending, OneMessagePerOperation) {
    TwinGateway& gateway = StartSession();
    TwinTestWeapon& weapon = HeldWeapon(kSLOT_RightArm3);
    weapon.OnPlayerCreationComplete();
    TwinTestWeapon* twin = TwinOf(weapon);
    ASSERT_NE(twin, nullptr);
    twin->SendWeaponOperation(kWO_DryFire);
    ASSERT_EQ(gateway.sent.size(), 1u);
    auto* message = static_cast<InputMessage_WeaponOperation*>(gateway.sent[0].get());
    EXPECT_EQ(message->Type(), 11);
    EXPECT_EQ(message->PlayerIndex(), 0);
    EXPECT_EQ(message->slot, 13);
    EXPECT_EQ(message->operation, 3);
    EXPECT_EQ(Written(*message), (std::vector<uint8_t>{11, 0x3D}));

    // A holder that is not a player sends -1.
    weapon.SetHolder(Make("Turret"), false, kSLOT_RightArm3);
    twin->SendWeaponOperation(kWO_EndFire);
    ASSERT_EQ(gateway.sent.size(), 2u);
    EXPECT_EQ(gateway.sent[1]->PlayerIndex(), -1);
}

// Slots beyond 13 and operations beyond 3 would be cut to other values on
// the wire: refused and logged. Without a session or a simulated weapon
// nothing is sent.
TEST_F(WeaponOperationSending, RefusalsAndNoSession) {
    TwinTestWeapon& weapon = HeldWeapon(kSLOT_RightArm3);
    weapon.OnPlayerCreationComplete();
    TwinTestWeapon* twin = TwinOf(weapon);
    ASSERT_NE(twin, nullptr);
    twin->SendWeaponOperation(kWO_BeginFire);  // no session: nothing, quietly
    TwinGateway& gateway = StartSession();
    {
        test::TraceCapture capture;
        weapon.SetHolder(mech, false, 14);
        twin->SendWeaponOperation(kWO_BeginFire);
        weapon.SetHolder(mech, false, kSLOT_RightArm3);
        twin->SendWeaponOperation(WeaponOperation(4));
        EXPECT_EQ(capture.ErrorCount(), 2);
    }
    weapon.SendWeaponOperation(kWO_BeginFire);  // not a twin
    EXPECT_TRUE(gateway.sent.empty());
}

// Three shots of the twin send three begin-fire operations and deal
// nothing themselves; each operation, carried out on the simulated weapon
// in a later tick, fires one shot. A reload of the twin reaches the
// simulated weapon, whose unlimited clip lets it reload at once.
TEST_F(WeaponOperationSending, ShotsAndReloadThroughTheTwin) {
    TwinGateway& gateway = StartSession();
    TwinTestWeapon& weapon = HeldWeapon(kSLOT_RightArm3);
    weapon.OnPlayerCreationComplete();
    TwinTestWeapon* twin = TwinOf(weapon);
    ASSERT_NE(twin, nullptr);
    twin->numberOfRoundsInClip = 3;
    twin->SetRoundsLeft(3);
    twin->BeginFire(-1);
    for (int i = 0; i < 9; ++i) {
        twin->Tick(SimWorld::kBaseStep);
        localWorld.Advance();
    }
    EXPECT_EQ(twin->shots.size(), 3u);
    EXPECT_EQ(twin->PendingShotCount(), 0u);
    std::vector<int32_t> operations;
    for (const auto& message : gateway.sent)
        operations.push_back(static_cast<InputMessage_WeaponOperation*>(message.get())->operation);
    EXPECT_EQ(operations, (std::vector<int32_t>{kWO_BeginFire, kWO_BeginFire, kWO_BeginFire, kWO_Reload}));

    // The operations arrive a tick later, on the simulated weapon.
    world.Advance(1);
    for (int i = 0; i < 3; ++i) {
        GetPlayerMechSeams().BeginFire(*weapon.GetEntity(), 1);
        weapon.Tick(SimWorld::kBaseStep);
        world.Advance(3);
    }
    EXPECT_EQ(weapon.shots.size(), 3u);
    EXPECT_EQ(weapon.RoundsLeft(), CoWeapon::kUnlimitedClip);
    EXPECT_TRUE(weapon.AttemptReload());
}

}  // namespace
}  // namespace Yx
