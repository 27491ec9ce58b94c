// The climate manager's weather effects around the local view: the view
// frame and its session gate, starting and placing effects.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "climate_test_support.h"
#include "core/math_test_helpers.h"
#include "effects/effect.h"
#include "effects/effect_ground.h"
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
    // The effect texts below place this type on a timeline as RainTestEvent {}.
    YX_RTTI_DECLARE(RainTestEvent)
public:
    static const AttributeList& GetAttributeList();
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override;
};

// Does nothing by itself and records what the effect passes on, so a test can tell from outside
// which effects live, where they are and how they are coloured.
class RainTestEventInstance : public EventInstance {
    YX_RTTI_DECLARE(RainTestEventInstance)
public:
    RainTestEventInstance(const Transform& parent, Entity* owner, EffectInstance& effect, int32_t index,
                          int32_t world)
        : EventInstance(parent, owner, effect, index, world), effect(&effect) {
        // The list does not own its entries; the destructor takes each one off again, so it holds
        // living instances alone.
        s_live.push_back(this);
    }
    ~RainTestEventInstance() override { std::erase(s_live, this); }
    void Start() override {}
    void Stop() override {}
    void Kill() override {}
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    // Reports itself as playing at every tick, so an effect made of this event does not run out
    // and a test has to end it.
    int32_t Tick(float) override { return kFXS_Playing; }
    // The colour is kept twice: in the instance, and in a static that can still be read after the
    // instance is gone.
    void SetColor(const vec4& value) override { s_lastColour = colour = value; }
    void SetSortBias(float bias) override { sortBias = bias; }

    // Leads back to the effect, whose name and transform the tests ask for.
    EffectInstance* effect;
    vec4 colour{0.0f, 0.0f, 0.0f, 0.0f};
    // A negative start value tells a bias that was not set from a bias of 0.
    float sortBias = -1.0f;
    static inline vec4 s_lastColour{0.0f, 0.0f, 0.0f, 0.0f};
    static inline std::vector<RainTestEventInstance*> s_live;
};

YX_RTTI_DEFINE(RainTestEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(RainTestEventInstance, EventInstance)

const AttributeList& RainTestEvent::GetAttributeList() {
    // Built at the first call and shared from then on. The event declares no attributes of its
    // own, so an empty pair of braces is a complete text for it.
    static AttributeListHolder holder;
    return holder.Get<RainTestEvent, Event>([](AttributeDeclarer<RainTestEvent>&) {});
}

EventInstance* RainTestEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent,
                                             float, int32_t world, Entity* owner) const {
    return new RainTestEventInstance(parent, owner, effect, index, world);
}

namespace {

using test::Munged;

// The factor is pi / 180, since the quaternion takes radians.
quat Turn(const vec3& axis, float degrees) { return quat::FromAxisAngle(axis, degrees * 0.017453292f); }

// A physics component that only answers its velocity.
using MovingBody = test::BodilessPhysics;

// Globals, because the source callbacks capture nothing. They are read at each call, so a test
// changes the view or the player by assigning the pointer.
Entity* g_view = nullptr;
Entity* g_player = nullptr;

// A camera entity and a player entity filling the manager's slots, and the
// current session restored afterwards.
class ClimateViewFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // Session and sources are shared by the whole process, so the earlier ones are kept for
        // TearDown.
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
        // The session and the sources are put back first, so that nothing can reach this fixture's
        // network or entities while they are taken down.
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
        // Assigning destroys the previous network. A test that calls this again first clears the
        // current session, which would otherwise point into the old one.
        m_network = std::make_unique<LoopbackNetwork>(peers, SetupData());
        m_network->Peer(0).SetRunsGame(true);
        SetCurrentGameSession(&m_network->Peer(0));
    }

    struct Frame {
        vec3 position{}, forward{}, up{}, right{};
        // A value no test scene produces, so an untouched velocity can be told from a written
        // zero.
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
        // Must come before StartSession replaces the network of the previous case.
        SetCurrentGameSession(nullptr);
        if (c.peers > 0) {
            StartSession(c.peers);
            // StartSession marks the peer as running a game; the case has the last word.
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
    // Three separate causes: no view entity, one without a transform, and no source to ask. The
    // camera is put back before the last, so that only the missing source can fail it.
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
    // The walk goes from rider to seat, carrier and root and keeps the last physics component it
    // meets. That is the carrier at (0, 0, 5): not the nearer seat, and not the root, which has no
    // physics.
    EXPECT_EQ(Read().velocity, vec3(0, 0, 5));
    carrier.SetParent(nullptr);
    seat.SetParent(nullptr);
    // With the seat cut loose from the carrier, the seat is the outermost physics component.
    EXPECT_EQ(Read().velocity, vec3(1, 0, 0));
    // The seat dies at the end of this scope, before the rider does.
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
        // EnsureWeatherEffect is static and is not handed a manager, so having one alive is part
        // of the setup.
        effects = new EffectManager;
    }
    void TearDown() override {
        // The running effects go first, then the clump instance, then the clump tables and finally
        // the resource system underneath. A test may already have deleted the manager, in which
        // case the pointer is null.
        delete effects;
        delete clump;
        RsClump::Shutdown();
        RsFixture::TearDown();
    }

    // Handle and clump are filled in by the call and kept between calls; that is how a later call
    // knows what is already running or waiting. True means that this call started an effect, so an
    // effect that is still running answers false.
    bool Ensure(const EffectRef& effect, const vec3& at = vec3(0, 0, 0)) {
        return ClimateManager::EnsureWeatherEffect(effect, handle, clump, at);
    }

    EffectRef drizzle;
    EffectManager* effects = nullptr;
    EffectHandle handle;
    // Made by the first call that needs it and left to the fixture to delete.
    RsClumpInstance* clump = nullptr;
};

TEST_F(ClimateWeatherEffects, PrefetchesUntilLoadedThenStartsOneInstanceInTheLocalList) {
    // Presentation only: the Game world gets no trace line and no draw.
    test::GameWorld game;
    test::SyncLines lines;
    SimRandom().Seed(11);
    const RsRef<Effect> ref(drizzle.Value());
    ASSERT_TRUE(ref.IsValid());
    // The first call asks for the resource and starts nothing; repeating it before the read is
    // delivered changes nothing.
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
    // The handle is still set but no longer resolves, and that alone lets the next call start a
    // new effect.
    effects->DestroyEffect(handle, EffectEnd::kImmediately);
    EXPECT_TRUE(Ensure(drizzle));
    EXPECT_NE(effects->Resolve(handle), nullptr);
    EXPECT_NE(handle, first);
    ClimateManager::PlaceWeatherEffect(handle, Color(), quat::Identity(), vec3(1, 1, 1), 0.5f);
    effects->Tick(0.1f, ClimateManager::kWeatherEffectWorld);
    // The message is evaluated only when the check fails, that is when the list has a first line
    // to show.
    EXPECT_TRUE(lines.lines.empty()) << lines.lines.front();
    RandomGenerator fresh(11);
    // A generator with the same seed and no draws gives the same next value only if the effects
    // took none from the shared one.
    EXPECT_EQ(SimRandom().Next(), fresh.Next());
}

TEST_F(ClimateWeatherEffects, NothingToStartAnswersFalse) {
    EXPECT_FALSE(Ensure(EffectRef()));  // no effect named
    EXPECT_EQ(Reads(), 0u);
    // An effect without events starts nothing: not reported as running.
    EffectRef empty;
    empty.SetName("Empty");
    // Get reads the resource on the spot, so the false below comes from the empty timeline and not
    // from waiting.
    ASSERT_NE(RsRef<Effect>(empty.Value()).Get(), nullptr);
    EXPECT_FALSE(Ensure(empty));
    EXPECT_EQ(effects->LiveCount(), 0u);
    // Without an effect manager nothing starts either.
    Deliver();
    delete effects;
    // TearDown deletes this pointer again, which is harmless for null.
    effects = nullptr;
    EXPECT_FALSE(Ensure(drizzle));
}

// A clumps image (big-endian) with one clump keyed by the effect
// "Storm.Effct" whose one member is the effect "Splash".
std::string StormClumps() {
    std::string b;
    // Writes the most significant byte first, so 2 becomes 00 00 00 02.
    auto u32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(char((v >> shift) & 0xFF));
    };
    // The length is one more than the text, which includes the closing zero byte.
    auto text = [&](const char* t) { b.append(t, std::strlen(t) + 1); };
    b.push_back(1);
    text("Effect");
    u32(2);
    // Later entries refer to these strings by position: 0 is the clump's name, 1 is its member.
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
    // With the effect loaded, its clump member is the one thing left to wait for.
    ASSERT_NE(RsRef<Effect>(storm.Value()).Get(), nullptr);  // the effect itself is loaded
    const RsRefBase splash(Rs_ResolveName("Splash", Effect::StaticRsDescriptor()));
    EXPECT_FALSE(Ensure(storm));
    ASSERT_NE(clump, nullptr);
    // The call made the clump instance and queued its member, with the same priority the effect
    // itself gets when it is missing.
    EXPECT_TRUE(clump->Contains(splash));
    EXPECT_EQ(QueuedPriority(splash.Row()), kRsClumpClassPriorities[2]);
    EXPECT_EQ(effects->LiveCount(), 0u);
    const RsClumpInstance* made = clump;
    Deliver();
    EXPECT_TRUE(Ensure(storm));
    // The waiting call and the starting call share one instance; another one in its place would
    // leave the first without an owner.
    EXPECT_EQ(clump, made);  // made once
}

TEST_F(ClimateWeatherEffects, PlacingMovesTheInstanceAndScalesAlphaByTheWeight) {
    // Loads the effect at once, so the next call can start it without a delivery.
    RsRef<Effect>(drizzle.Value()).Get();
    ASSERT_TRUE(Ensure(drizzle));
    EffectInstance* running = effects->Resolve(handle);
    ASSERT_NE(running, nullptr);
    const quat turn = Turn(vec3(0, 1, 0), 30);
    ClimateManager::PlaceWeatherEffect(handle, Color(0.2f, 0.4f, 0.6f, 0.8f), turn, vec3(9, 8, 7), 0.25f);
    ExpectNear(running->GetTransform().position, vec3(9, 8, 7));
    ExpectSameRotation(running->GetTransform().rotation, turn);
    // The weight touches alpha alone: 0.8 * 0.25 gives 0.2, and the colour parts pass unchanged.
    EXPECT_EQ(RainTestEventInstance::s_lastColour, vec4(0.2f, 0.4f, 0.6f, 0.8f * 0.25f));
    // The events take the move at the next tick.
    effects->Tick(0.0f, ClimateManager::kWeatherEffectWorld);
    ExpectNear(running->EventAt(0)->GetTransform().position, vec3(9, 8, 7));
    // A stale handle is left alone.
    effects->DestroyEffect(handle, EffectEnd::kImmediately);
    // Cleared so that a colour passed on through the stale handle would show.
    RainTestEventInstance::s_lastColour = vec4(0, 0, 0, 0);
    ClimateManager::PlaceWeatherEffect(handle, Color(1, 1, 1, 1), turn, vec3(0, 0, 0), 1.0f);
    EXPECT_EQ(RainTestEventInstance::s_lastColour, vec4(0, 0, 0, 0));
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// Effects named after what they show (each one test event), weathers that
// use them and one climate per weather, a camera under a running session,
// an effect manager and a flat ground at height -2.
class WeatherEffectRuns : public test::RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterTypesOfWeatherNames();
        std::vector<test::MemRsFile::Entry> fx;
        // One effect for each role, so the name alone tells which slot an instance came from.
        for (const char* name : {"Rain", "Snow", "Sky", "Sun", "Moon", "Spark", "Beacon"})
            fx.push_back({name, &Effect::StaticRsDescriptor(), Munged("{ Timeline = [RainTestEvent {}]; }")});
        ASSERT_NE(AddFile("fx.pack", fx), nullptr);
        Rs_Descriptor& c = Climate::StaticRsDescriptor();
        Rs_Descriptor& w = Weather::StaticRsDescriptor();
        const std::string sky =
            "SkyEffect = \"Sky\"; SolarEffect = \"Sun\"; SolarEffectDistance = 1000; LunarEffect = \"Moon\"; "
            "LunarEffectDistance = 500; ";
        // Weather and climate of one pair carry the same name; the descriptor keeps them apart.
        // Each climate has one period from 0 to 0, the whole day, so its weather is the one chosen
        // at any hour.
        ASSERT_NE(AddFile("weather.pack",
                          {{"Wet", &w,
                            Munged("Weather { PrecipitationEffect = \"Rain\"; " + sky +
                                   "RandomEffect = \"Spark\"; RandomEffectDistance = <10, 20>; "
                                   "RandomEffectInterval = <3, 4>; RandomEffectColor = <1, 1, 1, 0.8>; }")},
                           {"Cold", &w, Munged("Weather { PrecipitationEffect = \"Snow\"; " + sky + "}")},
                           {"Lit", &w,
                            Munged("Weather { WorldSpaceEffects = [WSWeatherEffect { Effect = \"Beacon\"; "
                                   "TriggerInterval = <10, 20>; Position = <5, 6, 7>; }]; }")},
                           {"Wet", &c, Munged(test::OneClimate(test::OnePeriod("Wet", "0", "0")))},
                           {"Cold", &c, Munged(test::OneClimate(test::OnePeriod("Cold", "0", "0")))},
                           {"Lit", &c, Munged(test::OneClimate(test::OnePeriod("Lit", "0", "0")))}}),
                  nullptr);
        m_previousSession = GetCurrentGameSession();
        m_previousView = ClimateManager::SetViewEntitySource([] { return g_view; });
        // The same ground height everywhere, whatever the position asked for.
        m_previousGround = SetEffectGroundQueries(EffectGroundQueries{
            [](int32_t, const vec3&, float& height) {
                height = -2.0f;
                return true;
            },
            nullptr, nullptr});
        m_network = std::make_unique<LoopbackNetwork>(1, SetupData());
        m_network->Peer(0).SetRunsGame(true);
        SetCurrentGameSession(&m_network->Peer(0));
        g_view = Entity::Create(Name::Intern("Camera"), &m_world, &m_domain);
        camera = new CoTransform;
        g_view->AddComponent(camera);
        camera->SetAbsPosition(vec3(100, 0, 0));
        effects = new EffectManager;
        SimRandom().Seed(9);
    }
    void TearDown() override {
        // The climate goes before the effect manager, because its slots and trailing lists hold
        // handles to that manager's effects.
        delete climate;
        delete effects;
        RsClump::Shutdown();
        // Put back while the network still exists; it is destroyed with the fixture after this
        // function.
        SetCurrentGameSession(m_previousSession);
        ClimateManager::SetViewEntitySource(m_previousView);
        SetEffectGroundQueries(m_previousGround);
        g_view = nullptr;
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
        RsFixture::TearDown();
    }

    static ClimateRef Climate(const char* name) { return ClimateRef::Resolve(name); }
    // Every effect resource read, so that effects start at once.
    void LoadEffects() {
        // Get reads at once; without this, effects wait for Deliver.
        for (const char* name : {"Rain", "Snow", "Sky", "Sun", "Moon", "Spark", "Beacon"})
            ASSERT_NE(RsRef<Effect>::Resolve(name).Get(), nullptr);
    }
    void Start(const char* climateName) {
        // Replaces the pointer without deleting, so a test that starts twice deletes the first
        // manager itself.
        climate = new ClimateManager;
        // With the clock standing still, the sun keeps its place and the weather does not change
        // with the hour; a test can still set the time directly.
        climate->paused = true;
        climate->SetClimate(climate->DefaultLayer(), climateName != nullptr ? Climate(climateName) : ClimateRef(),
                            false);
    }
    void Tick(float dt = 1.0f / 30.0f) {
        // The climate starts and places effects first, then the effect tick hands the new places
        // to their events, so one call here shows both.
        climate->Tick(dt);
        effects->Tick(dt, ClimateManager::kWeatherEffectWorld);
    }
    // The running test events of the effect named.
    static std::vector<RainTestEventInstance*> Of(const char* name) {
        // Returns a copy in order of creation, the newest last, so a caller may destroy effects
        // while walking it.
        std::vector<RainTestEventInstance*> out;
        for (RainTestEventInstance* e : RainTestEventInstance::s_live)
            if (std::strcmp(e->effect->GetEffect().GetName(), name) == 0)
                out.push_back(e);
        return out;
    }
    static vec3 At(const RainTestEventInstance* e) { return e->effect->GetTransform().position; }
    ClimateLayer& Layer() { return climate->DefaultLayer(); }

    CoTransform* camera = nullptr;
    EffectManager* effects = nullptr;
    ClimateManager* climate = nullptr;

private:
    EntityWorld m_world{WORLD_LocalGame};
    Domain m_domain{Name::Intern("WeatherEffectRuns")};
    std::unique_ptr<LoopbackNetwork> m_network;
    GameSession* m_previousSession = nullptr;
    ClimateManager::EntitySource m_previousView = nullptr;
    EffectGroundQueries m_previousGround;
};

TEST_F(WeatherEffectRuns, ReplacedPrecipitationIsKilledAndTrailsTheView) {
    LoadEffects();
    Start("Wet");
    Tick();
    ASSERT_EQ(Of("Rain").size(), 1u);
    // Kept by value, because the slot is cleared or refilled once the effect is replaced.
    const EffectHandle rain = Layer().slots[kWeatherSlotPrecipitation].running;
    ASSERT_NE(rain.Get(), nullptr);
    ExpectNear(At(Of("Rain")[0]), vec3(100, 0, 0));

    // The override on without an effect: no precipitation; the rain winds
    // down, following the view while it lives.
    climate->precipitationOverrideOn = true;
    Tick();
    // The effect has left its slot but not the layer: the trailing list keeps its handle, so it
    // can follow the camera until it ends.
    EXPECT_TRUE(Layer().slots[kWeatherSlotPrecipitation].running.IsNull());
    ASSERT_EQ(Layer().trailing.Count(), 1u);
    EXPECT_EQ(Layer().trailing[0].handle, rain);
    camera->SetAbsPosition(vec3(0, 0, 50));
    Tick();
    ExpectNear(rain.Get()->GetTransform().position, vec3(0, 0, 50));
    // Once it is gone its entry is dropped.
    effects->DestroyEffect(rain, EffectEnd::kImmediately);
    Tick();
    EXPECT_EQ(Layer().trailing.Count(), 0u);

    // Rain to snow: the rain is killed and trails, the snow starts.
    climate->precipitationOverrideOn = false;
    Tick();
    const EffectHandle second = Layer().slots[kWeatherSlotPrecipitation].running;
    ASSERT_NE(second.Get(), nullptr);
    // The old effect is still alive when the weather changes, so it moves to the trailing list in
    // the same tick in which the snow starts.
    climate->SetClimate(Layer(), Climate("Cold"), false);
    Tick();
    EXPECT_EQ(Of("Snow").size(), 1u);
    ASSERT_EQ(Layer().trailing.Count(), 1u);
    EXPECT_EQ(Layer().trailing[0].handle, second);
    // A dead slot handle starts a new effect.
    effects->DestroyEffect(Layer().slots[kWeatherSlotPrecipitation].running, EffectEnd::kImmediately);
    // A slot whose effect died by itself is simply refilled.
    Tick();
    EXPECT_EQ(Of("Snow").size(), 1u);
    EXPECT_NE(Layer().slots[kWeatherSlotPrecipitation].running.Get(), nullptr);
}

TEST_F(WeatherEffectRuns, SunAndMoonSitOnOppositeSidesAlongTheSun) {
    LoadEffects();
    Start("Wet");
    climate->SetTimeOfDay(TimeOfDay::Make(12, 0, 0));
    Tick();
    Tick();  // placed after the blend of the first tick
    ASSERT_EQ(Of("Sun").size(), 1u);
    ASSERT_EQ(Of("Moon").size(), 1u);
    const vec3 view(100, 0, 0);
    const vec3 toSun = At(Of("Sun")[0]) - view;
    const vec3 toMoon = At(Of("Moon")[0]) - view;
    EXPECT_NEAR(toSun.Length(), 1000.0f, 0.05f);
    EXPECT_NEAR(toMoon.Length(), 500.0f, 0.05f);
    // Both sides are scaled to length 1: by 1/1000 for the sun, and by 1/500 with the sign turned
    // for the moon.
    ExpectNear(toSun * 0.001f, toMoon * -0.002f);
    // Noon: the sun stands as high as the declination (30 degrees) lets it.
    EXPECT_NEAR(toSun.y, 1000.0f * std::cos(30.0f * 0.017453292f), 0.1f);
    // Both face the view: +Z turned onto the direction back to it.
    ExpectNear(quat::Rotate(vec3(0, 0, 1), Of("Sun")[0]->effect->GetTransform().rotation), toSun * -0.001f);
    ExpectNear(quat::Rotate(vec3(0, 0, 1), Of("Moon")[0]->effect->GetTransform().rotation), toMoon * -0.002f);
}

TEST_F(WeatherEffectRuns, TheSkyCounterCyclesAsSkyEffectsRestart) {
    LoadEffects();
    Start("Wet");
    std::vector<float> biases;
    // Ending the effect after every tick forces a restart, and each restart takes the next bias:
    // the steps of 2000 wrap to 0 after 6000.
    for (int i = 0; i < 5; ++i) {
        Tick();
        ASSERT_EQ(Of("Sky").size(), 1u);
        biases.push_back(Of("Sky")[0]->sortBias);
        effects->DestroyEffect(Layer().slots[kWeatherSlotSky].running, EffectEnd::kImmediately);
    }
    EXPECT_EQ(biases, (std::vector<float>{2000, 4000, 6000, 0, 2000}));
}

TEST_F(WeatherEffectRuns, RandomEffectsDrawDistanceAngleIntervalAndFadeByTheWeight) {
    LoadEffects();
    // The default layer has no climate, so the effects come from the pushed layer alone.
    Start(nullptr);
    ClimateLayerHandle pushed;
    climate->PushClimate(Climate("Wet"), pushed, 0.25f);
    Tick();
    ClimateLayer* layer = climate->Resolve(pushed);
    ASSERT_NE(layer, nullptr);
    ASSERT_FLOAT_EQ(layer->effectiveWeight, 0.25f);
    // Removes what the first tick may have started, so that the one counted later belongs to the
    // draws replayed here.
    for (RainTestEventInstance* e : Of("Spark"))
        effects->DestroyEffect(e->effect->Handle(), EffectEnd::kImmediately);
    // A countdown of 0 is due at once, even in a tick of no length.
    layer->randomCountdown = 0.0f;
    SimRandom().Seed(21);
    RandomGenerator expected(21);
    // Replays the draws in the order the manager takes them: distance, angle, interval. Swapping
    // two of them gives other values from the same seed.
    const float distance = expected.FloatInRange(10, 20);
    const float degrees = expected.UnitFloat() * 360.0f;
    const float interval = expected.FloatInRange(3, 4);
    // With zero time passed, the new countdown is still the full drawn interval.
    Tick(0.0f);
    ASSERT_EQ(Of("Spark").size(), 1u);
    const float a = degrees * 0.017453292f;
    // A circle around the camera at x = 100, cosine along x and sine along z, with the height
    // taken from the ground at -2.
    ExpectNear(At(Of("Spark")[0]), vec3(100 + std::cos(a) * distance, -2, std::sin(a) * distance), 1e-3f);
    EXPECT_FLOAT_EQ(layer->randomCountdown, interval);
    EXPECT_FLOAT_EQ(Of("Spark")[0]->colour.w, 0.8f * 0.25f);
    // Equal next values show that the start used these three draws and no more.
    EXPECT_EQ(SimRandom().Next(), expected.Next());
}

TEST_F(WeatherEffectRuns, AWorldSpaceEffectStartsAfterEachDrawnInterval) {
    LoadEffects();
    Start("Lit");
    std::vector<float> starts;
    size_t seen = 0;
    const float dt = 0.5f;
    // 200 ticks of 0.5 s are 100 s. With at most 21 s from one start to the next, at least four
    // fit.
    for (int tick = 1; tick <= 200; ++tick) {
        Tick(dt);
        // The test events do not end by themselves, so a larger count means a new start.
        if (Of("Beacon").size() > seen) {
            starts.push_back(float(tick) * dt);
            // A place in the world, not an offset: the camera stands at x = 100.
            ExpectNear(At(Of("Beacon").back()), vec3(5, 6, 7));
        }
        seen = Of("Beacon").size();
    }
    ASSERT_GE(starts.size(), 4u);
    EXPECT_GE(starts[0], 10.0f);
    // The longest interval is 20 s, and a start waits for the tick that reaches it, up to 0.5 s
    // more.
    EXPECT_LE(starts[0], 20.5f);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 10.0f);
        EXPECT_LE(starts[i] - starts[i - 1], 21.0f);
    }
}

// What peers must agree on: one run shows nothing for a while and reads its
// effects late, the other shows everything from the start.
TEST_F(WeatherEffectRuns, DrawsDoNotDependOnTheViewOrOnLoading) {
    test::GameWorld game;
    const auto run = [&](bool late) {
        // Made inside the run, so each run collects its own lines and takes its sink away at the
        // end.
        test::SyncLines lines;
        SimRandom().Seed(4);
        Start("Wet");
        ClimateLayerHandle lit;
        climate->PushClimate(Climate("Lit"), lit, 0.5f);
        Entity* view = g_view;
        size_t shown = 0;
        for (int tick = 0; tick < 300; ++tick) {
            // 120 ticks of 0.25 s keep the late run without a view for its first 30 s.
            g_view = late && tick < 120 ? nullptr : view;
            // The early run gets its reads at every tick, the late one in a single delivery after
            // 50 s.
            if (!late || tick == 200)
                Deliver();
            Tick(0.25f);
            // The largest number seen at once, to show that effects really appeared.
            shown = std::max(shown, Of("Spark").size() + Of("Beacon").size());
        }
        g_view = view;
        delete climate;
        // The next run makes a new manager, and TearDown deletes whatever is left here.
        climate = nullptr;
        return std::make_tuple(lines.lines, SimRandom().Next(), shown);
    };
    // The late run goes first, while no effect has been read yet.
    const auto late = run(true);
    const auto early = run(false);
    // The same trace lines and the same next random value mean that both runs drew equally often
    // and in the same order, whatever they showed.
    EXPECT_EQ(std::get<0>(late), std::get<0>(early));
    EXPECT_EQ(std::get<1>(late), std::get<1>(early));
    EXPECT_GT(std::get<2>(early), 0u);  // the early run did show them
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(WeatherDraws, CorruptRangesGiveFiniteCountdownsThatAreNeverNegative) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The first three have a limit that is not finite. The last is finite, but any value between
    // -5 and -1 would be a negative countdown, so it is held at 0.
    const Range<float> cases[] = {{nan, 1.0f}, {0.0f, inf}, {-inf, inf}, {-5.0f, -1.0f}};
    for (const Range<float>& range : cases) {
        SimRandom().Seed(3);
        EXPECT_EQ(DrawWeatherInterval(range), 0.0f) << range.min << " " << range.max;
    }
    SimRandom().Seed(3);
    RandomGenerator expected(3);
    // A sound range passes through unchanged: the result is the generator's own value for 2 to 4.
    EXPECT_EQ(DrawWeatherRange({2.0f, 4.0f}), expected.FloatInRange(2.0f, 4.0f));
}

}  // namespace
}  // namespace Yx
