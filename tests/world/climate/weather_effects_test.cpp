// The climate manager's weather effects around the local view: the view
// frame and its session gate, starting and placing effects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "climate_test_support.h"
#include "core/math_test_helpers.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "resources/rs_clump.h"
#include "support/fixtures/bodiless_physics.h"
#include "world/climate/climate_manager.h"

namespace Yx {

// An event kind that keeps the last colour its instance was given.
class RainTestEvent : public Event {
    YX_RTTI_DECLARE(RainTestEvent)
public:
    static const AttributeList& GetAttributeList();
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override;
};

class RainTestEventInstance : public EventInstance {
    YX_RTTI_DECLARE(RainTestEventInstance)
public:
    using EventInstance::EventInstance;
    void Start() override {}
    void Stop() override {}
    void Kill() override {}
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    int32_t Tick(float) override { return kFXS_Playing; }
    void SetColor(const vec4& colour) override { s_lastColour = colour; }

    static inline vec4 s_lastColour{0.0f, 0.0f, 0.0f, 0.0f};
};

YX_RTTI_DEFINE(RainTestEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(RainTestEventInstance, EventInstance)

const AttributeList& RainTestEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RainTestEvent, Event>([](AttributeDeclarer<RainTestEvent>&) {});
}

EventInstance* RainTestEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent,
                                             float, int32_t world, Entity* owner) const {
    return new RainTestEventInstance(parent, owner, effect, index, world);
}

namespace {

using test::Munged;

quat Turn(const vec3& axis, float degrees) { return quat::FromAxisAngle(axis, degrees * 0.017453292f); }

// A physics component that only answers its velocity.
using MovingBody = test::BodilessPhysics;

Entity* g_view = nullptr;
Entity* g_player = nullptr;

// A camera entity and a player entity filling the manager's slots, and the
// current session restored afterwards.
class ClimateViewFrame : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousSession = GetCurrentGameSession();
        m_previousView = ClimateManager::SetViewEntitySource([] { return g_view; });
        m_previousPlayer = ClimateManager::SetLocalPlayerSource([] { return g_player; });
        g_view = Make("Camera");
        camera = new CoTransform;
        g_view->AddComponent(camera);
        camera->SetAbsTransform(Transform{vec3(1, 2, 3), Turn(vec3(0, 1, 0), 90)});
        g_player = Make("Player");
        player = new CoTransform;
        g_player->AddComponent(player);
    }
    void TearDown() override {
        SetCurrentGameSession(m_previousSession);
        ClimateManager::SetViewEntitySource(m_previousView);
        ClimateManager::SetLocalPlayerSource(m_previousPlayer);
        g_view = g_player = nullptr;
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
    }

    Entity* Make(const char* name) { return Entity::Create(Name::Intern(name), &m_world, &m_domain); }

    // The session of peer 0 of a network of peers, running a game.
    void StartSession(int32_t peers) {
        m_network = std::make_unique<LoopbackNetwork>(peers, SetupData());
        m_network->Peer(0).SetRunsGame(true);
        SetCurrentGameSession(&m_network->Peer(0));
    }

    struct Frame {
        vec3 position{}, forward{}, up{}, right{};
        vec3 velocity{7, 7, 7};
        bool placed = false;
    };
    static Frame Read() {
        Frame f;
        f.placed = ClimateManager::GetLocalViewFrame(f.position, f.forward, f.up, f.right, f.velocity);
        return f;
    }

    CoTransform* camera = nullptr;
    CoTransform* player = nullptr;
    std::unique_ptr<LoopbackNetwork> m_network;

private:
    EntityWorld m_world{WORLD_LocalGame};
    Domain m_domain{Name::Intern("ClimateViewFrame")};
    GameSession* m_previousSession = nullptr;
    ClimateManager::EntitySource m_previousView = nullptr;
    ClimateManager::EntitySource m_previousPlayer = nullptr;
};

TEST_F(ClimateViewFrame, PlacedOnlyWhileASessionRunsAGame) {
    const struct {
        const char* what;
        int32_t peers;  // 0: no session
        bool runsGame;
        bool placed;
    } cases[] = {
        {"no session", 0, false, false},
        {"a session without rules", 1, false, false},
        {"a local game: one player", 1, true, true},
        {"a network game", 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCurrentGameSession(nullptr);
        if (c.peers > 0) {
            StartSession(c.peers);
            m_network->Peer(0).SetRunsGame(c.runsGame);
            ASSERT_EQ(m_network->Peer(0).ConnectedPlayerCount(), c.peers);
        }
        const Frame f = Read();
        EXPECT_EQ(f.placed, c.placed);
        if (!c.placed) {
            EXPECT_EQ(f.velocity, vec3(7, 7, 7));  // nothing written
        }
    }
}

TEST_F(ClimateViewFrame, TheCameraGivesPositionAndAxes) {
    StartSession(1);
    const Frame f = Read();
    ASSERT_TRUE(f.placed);
    ExpectNear(f.position, vec3(1, 2, 3));
    // A quarter turn about +Y: -Z onto -X, +X onto -Z; up stays.
    ExpectNear(f.forward, vec3(-1, 0, 0));
    ExpectNear(f.right, vec3(0, 0, -1));
    ExpectNear(f.up, vec3(0, 1, 0));
    // Tipped about +X, up follows the camera.
    camera->SetAbsOrientation(Turn(vec3(1, 0, 0), 90));
    ExpectNear(Read().up, vec3(0, 0, 1));
}

TEST_F(ClimateViewFrame, WithoutACameraNothingIsPlaced) {
    StartSession(1);
    Entity* view = g_view;
    g_view = nullptr;
    EXPECT_FALSE(Read().placed);
    g_view = Make("Bare");  // a view entity without a transform
    EXPECT_FALSE(Read().placed);
    g_view = view;
    ClimateManager::SetViewEntitySource(nullptr);
    EXPECT_FALSE(Read().placed);
}

TEST_F(ClimateViewFrame, VelocityComesFromTheOutermostPhysicsComponent) {
    StartSession(1);
    // No physics on the chain, or no player: the velocity is left alone.
    EXPECT_EQ(Read().velocity, vec3(7, 7, 7));
    g_player = nullptr;
    EXPECT_EQ(Read().velocity, vec3(7, 7, 7));
    // The player sits in a seat on a carrier, itself under a plain root.
    MovingBody seat(vec3(1, 0, 0)), carrier(vec3(0, 0, 5));
    CoTransform root;
    seat.SetParent(&carrier);
    carrier.SetParent(&root);
    g_player = Make("Rider");
    CoTransform* rider = new CoTransform;
    g_player->AddComponent(rider);
    rider->SetParent(&seat);
    EXPECT_EQ(Read().velocity, vec3(0, 0, 5));
    carrier.SetParent(nullptr);
    seat.SetParent(nullptr);
    EXPECT_EQ(Read().velocity, vec3(1, 0, 0));
    rider->SetParent(nullptr);
}

// Effects in a pack, loaded only when the test delivers the reads, and an
// effect manager.
class ClimateWeatherEffects : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        ASSERT_NE(AddFile("weather_fx.pack",
                          {{"Drizzle", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [RainTestEvent {}]; }")},
                           {"Empty", &Effect::StaticRsDescriptor(), Munged("{ Timeline = []; }")}}),
                  nullptr);
        drizzle.SetName("Drizzle");
        effects = new EffectManager;
    }
    void TearDown() override {
        delete effects;
        delete clump;
        RsClump::Shutdown();
        RsFixture::TearDown();
    }

    bool Ensure(const EffectRef& effect, const vec3& at = vec3(0, 0, 0)) {
        return ClimateManager::EnsureWeatherEffect(effect, handle, clump, at);
    }

    EffectRef drizzle;
    EffectManager* effects = nullptr;
    EffectHandle handle;
    RsClumpInstance* clump = nullptr;
};

TEST_F(ClimateWeatherEffects, PrefetchesUntilLoadedThenStartsOneInstanceInTheLocalList) {
    // Presentation only: the Game world gets no trace line and no draw.
    test::GameWorld game;
    test::SyncLines lines;
    SimRandom().Seed(11);
    const RsRef<Effect> ref(drizzle.Value());
    ASSERT_TRUE(ref.IsValid());
    EXPECT_FALSE(Ensure(drizzle));
    EXPECT_EQ(QueuedPriority(ref.Row()), kRsClumpClassPriorities[2]);
    EXPECT_FALSE(Ensure(drizzle));  // still not read
    EXPECT_TRUE(handle.IsNull());
    Deliver();
    ASSERT_TRUE(ref.IsLoaded());
    ASSERT_TRUE(Ensure(drizzle, vec3(4, 5, 6)));
    const EffectInstance* running = effects->Resolve(handle);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->World(), ClimateManager::kWeatherEffectWorld);
    EXPECT_EQ(effects->ListCount(ClimateManager::kWeatherEffectWorld), 1u);
    EXPECT_EQ(running->State(), kFXS_Playing);
    ExpectNear(running->GetTransform().position, vec3(4, 5, 6));
    // While it runs nothing more starts; once it is gone the next call
    // starts another.
    const EffectHandle first = handle;
    EXPECT_FALSE(Ensure(drizzle));
    EXPECT_EQ(handle, first);
    effects->DestroyEffect(handle, EffectEnd::kImmediately);
    EXPECT_TRUE(Ensure(drizzle));
    EXPECT_NE(effects->Resolve(handle), nullptr);
    EXPECT_NE(handle, first);
    ClimateManager::PlaceWeatherEffect(handle, Color(), quat::Identity(), vec3(1, 1, 1), 0.5f);
    effects->Tick(0.1f, ClimateManager::kWeatherEffectWorld);
    EXPECT_TRUE(lines.lines.empty()) << lines.lines.front();
    RandomGenerator fresh(11);
    EXPECT_EQ(SimRandom().Next(), fresh.Next());
}

TEST_F(ClimateWeatherEffects, NothingToStartAnswersFalse) {
    EXPECT_FALSE(Ensure(EffectRef()));  // no effect named
    EXPECT_EQ(Reads(), 0u);
    // An effect without events starts nothing: not reported as running.
    EffectRef empty;
    empty.SetName("Empty");
    ASSERT_NE(RsRef<Effect>(empty.Value()).Get(), nullptr);
    EXPECT_FALSE(Ensure(empty));
    EXPECT_EQ(effects->LiveCount(), 0u);
    // Without an effect manager nothing starts either.
    Deliver();
    delete effects;
    effects = nullptr;
    EXPECT_FALSE(Ensure(drizzle));
}

// A clumps image (big-endian) with one clump keyed by the effect
// "Storm.Effct" whose one member is the effect "Splash".
std::string StormClumps() {
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(char((v >> shift) & 0xFF));
    };
    auto text = [&](const char* t) { b.append(t, std::strlen(t) + 1); };
    b.push_back(1);
    text("Effect");
    u32(2);
    text("Storm.Effct");
    text("Splash");
    u32(1);  // members: {string 1, type 0}
    u32(1);
    b.push_back(0);
    u32(1);  // clumps: {name 0, one range of member 0, count 1}
    u32(0);
    u32(1);
    u32(1);
    return b;
}

TEST_F(ClimateWeatherEffects, WaitsForTheMembersOfTheEffectsClump) {
    ASSERT_NE(AddFile("storm.pack",
                      {{"Storm.Effct", &Effect::StaticRsDescriptor(), Munged("{ Timeline = [RainTestEvent {}]; }")},
                       {"Splash", &Effect::StaticRsDescriptor(), Munged("{ Timeline = []; }")}}),
              nullptr);
    const std::string image = StormClumps();
    ASSERT_TRUE(RsClump::LoadClumps(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
    EffectRef storm;
    storm.SetName("Storm.Effct");
    ASSERT_NE(RsRef<Effect>(storm.Value()).Get(), nullptr);  // the effect itself is loaded
    const RsRefBase splash(Rs_ResolveName("Splash", Effect::StaticRsDescriptor()));
    EXPECT_FALSE(Ensure(storm));
    ASSERT_NE(clump, nullptr);
    EXPECT_TRUE(clump->Contains(splash));
    EXPECT_EQ(QueuedPriority(splash.Row()), kRsClumpClassPriorities[2]);
    EXPECT_EQ(effects->LiveCount(), 0u);
    const RsClumpInstance* made = clump;
    Deliver();
    EXPECT_TRUE(Ensure(storm));
    EXPECT_EQ(clump, made);  // made once
}

TEST_F(ClimateWeatherEffects, PlacingMovesTheInstanceAndScalesAlphaByTheWeight) {
    RsRef<Effect>(drizzle.Value()).Get();
    ASSERT_TRUE(Ensure(drizzle));
    EffectInstance* running = effects->Resolve(handle);
    ASSERT_NE(running, nullptr);
    const quat turn = Turn(vec3(0, 1, 0), 30);
    ClimateManager::PlaceWeatherEffect(handle, Color(0.2f, 0.4f, 0.6f, 0.8f), turn, vec3(9, 8, 7), 0.25f);
    ExpectNear(running->GetTransform().position, vec3(9, 8, 7));
    ExpectSameRotation(running->GetTransform().rotation, turn);
    EXPECT_EQ(RainTestEventInstance::s_lastColour, vec4(0.2f, 0.4f, 0.6f, 0.8f * 0.25f));
    // The events take the move at the next tick.
    effects->Tick(0.0f, ClimateManager::kWeatherEffectWorld);
    ExpectNear(running->EventAt(0)->GetTransform().position, vec3(9, 8, 7));
    // A stale handle is left alone.
    effects->DestroyEffect(handle, EffectEnd::kImmediately);
    RainTestEventInstance::s_lastColour = vec4(0, 0, 0, 0);
    ClimateManager::PlaceWeatherEffect(handle, Color(1, 1, 1, 1), turn, vec3(0, 0, 0), 1.0f);
    EXPECT_EQ(RainTestEventInstance::s_lastColour, vec4(0, 0, 0, 0));
}

}  // namespace
}  // namespace Yx
