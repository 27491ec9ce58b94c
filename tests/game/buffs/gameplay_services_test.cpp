// The services the buffs, the AI and the gameplay components call of later
// subsystems: their least behaviour, and their recording doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_line.h"
#include "effects/co_effect.h"
#include "effects/effect_manager.h"
#include "game/buffs/test_gameplay_doubles.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/test_service_doubles.h"
#include "net/lobby_station_table.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "render/scene/co_fade_out.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/override_test_support.h"
#include "render/scene/scene_graph.h"
#include "sim/world_type.h"
#include "ui/hud.h"
#include "ui/oxil_hud.h"
#include "world/climate/climate_manager.h"

namespace Yx {
namespace {

using test::LogServiceCall;
using test::ServiceCalls;

// The members are initialised in declaration order, so the world and the domain exist before
// Entity::Create takes their addresses. Keep them declared ahead of the two entities.
class GameplayServices : public ::testing::Test {
protected:
    // The call log is shared between tests and the last two cases compare it whole, so it starts
    // empty. This runs after the fixture's constructor, so anything logged while the entities were
    // made is dropped too.
    void SetUp() override { ServiceCalls().clear(); }
    // The body of a destructor runs before the members are destroyed, so both entities go while
    // their world and domain still stand. An entity that a test has marked destroyed is still
    // freed here.
    ~GameplayServices() override {
        delete speaker;
        delete unit;
    }
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("GameplayServicesDomain")};
    Entity* speaker = Entity::Create(Name::Intern("Speaker"), &world, &domain);
    Entity* unit = Entity::Create(Name::Intern("Unit"), &world, &domain);
};

// Without the later subsystems every service answers its least behaviour.
TEST_F(GameplayServices, ServicesAnswerTheirLeastBehaviour) {
    AudioManager audio;
    EffectManager effects;
    CoVoice voice;
    SoundCue greeting;
    greeting.name = Name::Intern("Greeting");
    // The voice belongs to no entity here, and the last argument, where other cases pass the
    // address of a bool, is null.
    const bool lineTaken = voice.SayCue(greeting, LineCode(), kSLP_ScriptDefault, 1.0f, false, nullptr);
    ChatterManager chatter;
    // The countdown of this event kind is put at zero before the queueing, which the table below
    // expects to succeed.
    chatter.eventCountdown[kCET_SpawnEvent] = 0;
    const bool spawnQueued = chatter.QueueSpawnEvent(kCSET_AirRaid);
    CutsceneManager cutscenes;
    // The manager holds no cutscene at this point; the stop must be harmless and leave the count
    // at zero.
    cutscenes.StopCutsceneAt(3, true);
    SceneGraph scene{RenderSettings()};
    ClimateManager climate;

    struct Row {
        const char* what;
        bool actual;
        bool expected;
    };
    // The initialisers run from top to bottom, so every service is called while the table is
    // built, before the first expectation. Pointers and handles are reduced to a bool by testing
    // them for null. A line can be taken without sounding: the voice keeps it as its active line,
    // but no sound is live.
    const Row rows[] = {
        {"a local HUD", Hud::GetLocal() != nullptr, false},
        {"a mission HUD", OxilHud::GetLocal() != nullptr, false},
        {"a profile", GameProfile::GetLocal() != nullptr, false},
        {"an achievement tracker", OxilAchievementTracker::Get() != nullptr, false},
        {"audio running", audio.IsRunning(), false},
        {"a 3-D sound", !audio.PlaySound3D(vec3(), SoundCue{Name::Intern("Boom")}).IsNull(), false},
        {"an override camera", SceneGraph::OverrideCameraActive(), false},
        {"a settings override", scene.Overrides().Count() > 0, false},
        {"an override climate", climate.OverrideLayer() != nullptr, false},
        {"an effect instance",
         !effects.CreateEffect(RsRef<Effect>(), vec3(), 1.0f, quat(), 0, nullptr, -1, 1.0f, true).IsNull(), false},
        {"a lobby station table", LobbyStationTable::Current() != nullptr, false},
        {"a line taken", lineTaken, true},
        {"the line sounded", voice.HasActiveVoiceLine() && voice.GetActiveLine()->IsSoundLive(), false},
        {"the spawn event queued", spawnQueued, true},
        {"a chatter speaker", chatter.Pending(1, 0).subject.Peek() != nullptr, false},
        {"a cutscene", cutscenes.CutsceneCount() > 0, false},
    };
    // EXPECT rather than ASSERT lets the remaining rows report after one fails, and the label
    // tells which service differed.
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.what;
    // The queued event sits at Pending(1, 0), with the kind of spawn event as its first parameter
    // and, as the table shows, no speaker chosen.
    EXPECT_EQ(chatter.Pending(1, 0).params[0].value, int32_t(kCSET_AirRaid));
    // ASSERT stops the test here, since the next line dereferences the active line.
    ASSERT_TRUE(voice.HasActiveVoiceLine());
    EXPECT_EQ(voice.GetActiveLine()->cue.name, Name::Intern("Greeting"));
}

// The records keep their values: the HUD's eight event markers, the
// priorities stored in a signed byte or half-word, the station table, the
// fade and scale of a render mesh.
TEST_F(GameplayServices, DeclaredRecordsKeepTheirValues) {
    test::RecordingOxilHud hud;
    // Slots are handed out from index 0 upwards until all are taken; one more request gets -1.
    for (int32_t i = 0; i < OxilHudState::kStatusSlotCount; ++i)
        EXPECT_EQ(hud.AddStatusSlot(vec3(float(i), 0, 0)), i);
    EXPECT_EQ(hud.AddStatusSlot(vec3()), -1);
    hud.ClearStatusSlot(3);
    // Index 99 lies past the last slot and must change nothing. Slot 3 is then the only free one,
    // so the next marker gets index 3 instead of -1.
    hud.ClearStatusSlot(99);
    EXPECT_EQ(hud.AddStatusSlot(vec3(7, 7, 7)), 3);
    EXPECT_EQ(hud.State().statusSlots[3].kind, OxilHudState::kEventMarker);
    EXPECT_EQ(hud.State().statusSlots[3].position, vec3(7, 7, 7));

    DialogLine line;
    EXPECT_EQ(line.GetBodyAnimPriority(), kAP_Gesture);
    EXPECT_EQ(line.GetFaceAnimPriority(), kAP_FaceAnim);
    // 0x1FF keeps only 0xFF, which is -1 as a signed byte.
    line.SetFaceAnimPriority(0x1FF);  // the low byte, widened with its sign
    EXPECT_EQ(int32_t(line.GetFaceAnimPriority()), -1);
    DialogSet set;
    EXPECT_EQ(set.GetLinePriority(), kSLP_ScriptDefault);
    // The priority of a set is stored in 16 bits: 0x18000 loses its top bit and leaves 0x8000,
    // which reads back as -32768.
    set.SetLinePriority(0x18000);
    EXPECT_EQ(int32_t(set.GetLinePriority()), -32768);

    LobbyStationTable stations;
    stations.SetOccupant(5, 2);
    // Valid stations run from 0 to kMaxStations - 1, so this index is the first one past the end.
    // Reading a refused index, or a station nobody has taken such as 4, answers kNoPlayer.
    stations.SetOccupant(LobbyStationTable::kMaxStations, 1);  // refused
    stations.SetOccupant(-1, 1);
    EXPECT_EQ(stations.Occupant(5), 2);
    EXPECT_EQ(stations.Occupant(4), LobbyStationTable::kNoPlayer);
    EXPECT_EQ(stations.Occupant(LobbyStationTable::kMaxStations), LobbyStationTable::kNoPlayer);

    auto* mesh = new CoRenderMesh();
    ASSERT_TRUE(unit->AddComponent(mesh));
    mesh->SetScale(2.0f);
    // Setting the same scale again is no change, so the dirty count stays at 1. The inverse of 2
    // is 0.5.
    mesh->SetScale(2.0f);
    EXPECT_EQ(mesh->GetInverseScale(), 0.5f);
    EXPECT_FALSE(mesh->HasUnitScale());
    EXPECT_EQ(mesh->DirtyCount(), 1u);
    MeshInstance& instance = mesh->GetMeshInstance();
    // The fade starts at time 1 and rises by fadeRate a second: at time 2 it is (2 - 1) * 0.5 =
    // 0.5, at time 3 it reaches 1. The waiting flag is checked only after that, when it must be
    // down.
    instance.MarkNotReady(1.0f);
    instance.fadeRate = 0.5f;
    EXPECT_EQ(instance.FadeFactor(2.0f), 0.5f);
    EXPECT_EQ(instance.FadeFactor(3.0f), 1.0f);
    EXPECT_EQ(instance.flags & MeshInstance::kFlag_WaitingToFade, 0u);

    // A fade step dims the mesh and the fader's light; the last one
    // destroys the entity.
    auto* light = new CoLight();
    // Starting at 2 shows that a fade sets the brightness instead of multiplying it: the step of
    // 0.25 must leave 0.25, where a product would give 0.5.
    light->brightness = 2.0f;
    ASSERT_TRUE(speaker->AddComponent(light));
    auto* fader = new CoFadeOut();
    ASSERT_TRUE(speaker->AddComponent(fader));
    auto* effect = new CoEffect();
    ASSERT_TRUE(speaker->AddComponent(effect));
    // The mesh is on the entity being faded, while the light and the effect are found on the
    // entity that carries the fader. One call has to reach all three.
    CoFadeOut::ApplyFade(*unit, fader, false, 0.25f);
    EXPECT_EQ(instance.tint.w, 0.25f);
    EXPECT_EQ(light->brightness, 0.25f);
    EXPECT_EQ(effect->GetIntensity(), 0.25f);
    EXPECT_FALSE(unit->IsDestroyed());
    // The true flag marks the last step. The entity is only marked destroyed, so it can still be
    // asked, and the fixture deletes it later.
    CoFadeOut::ApplyFade(*unit, fader, true, 0.0f);
    EXPECT_TRUE(unit->IsDestroyed());

    EXPECT_EQ(int32_t(kACHV_MAX_ID), 24);
}

// A voice line is told to its listeners once, when it ends or another line
// replaces it; a listener removed meanwhile is not told.
TEST_F(GameplayServices, VoiceLinesTellTheirListenersOnce) {
    // The voice is attached to an entity because the completion entries in the log carry the name
    // of the speaker.
    auto* voice = new test::RecordingVoiceLines();
    ASSERT_TRUE(speaker->AddComponent(voice));
    // Two advances of 0.25 use up the half second and end the line; the third one must not tell
    // the listener again.
    voice->lineSeconds = 0.5f;
    test::RecordingLineListener first;
    test::RecordingLineListener second;
    bool notSounded = false;
    ASSERT_TRUE(voice->SayLine(LineCode("Taunt"), kSLP_ScriptHigh, false, &notSounded));
    voice->AddLineListener(first);
    // Adding the same listener twice must still give a single notice.
    voice->AddLineListener(first);
    voice->AddLineListener(second);
    voice->RemoveLineListener(second);
    voice->Advance(0.25f);
    voice->Advance(0.25f);
    voice->Advance(0.25f);
    ASSERT_TRUE(
        voice->SayCue(SoundCue{Name::Intern("Grunt")}, LineCode("Pain"), kSLP_DamageLow, 1.0f, false, &notSounded));
    // Only this listener is added for the second line. The log has one notice for Pain, so the
    // registration of the first listener ended with the line it was made for.
    voice->AddLineListener(second);
    // No time has passed since the last line began, so this one, logged with priority 5 against 0,
    // replaces it while it is active.
    ASSERT_TRUE(voice->SayLine(LineCode("Taunt"), kSLP_ScriptHigh, false, &notSounded));
    // The new SayLine is logged before the notice for Pain, because the replaced line is completed
    // within that call.
    const std::vector<std::string> expected = {
        "CoVoice::SayLine Taunt 5", "VoiceLineCompletedListener Taunt Speaker", "CoVoice::SayCue Grunt Pain 0",
        "CoVoice::SayLine Taunt 5", "VoiceLineCompletedListener Pain Speaker",
    };
    EXPECT_EQ(ServiceCalls(), expected);
}

// The doubles log every call, in the order made.
TEST_F(GameplayServices, TheRecordingDoublesLogTheirCallsInOrder) {
    test::RecordingAudioManager audio;
    test::RecordingOxilHud hud;
    test::RecordingLobbyHud lobby;
    test::RecordingChatterManager chatter;
    test::RecordingMeshInstance mesh;
    test::RecordingSceneGraph scene;
    test::Descriptions descriptions;
    // The handle starts out null. AddSettingsOverride fills it through its address, and removal
    // sets it back to null.
    SettingsOverride::Handle handle;
    test::RecordingRagdoll ragdoll;
    test::RecordingLocomotionAnimation animation;
    test::RecordingObstacleAvoidance avoidance;
    test::RecordingVoice voice;

    audio.SetHighpassTarget(0.5f, 800.0f, 0.1f, 1.0f);
    hud.AddStatusSlot(vec3(1, 2, 3));
    hud.SetNeedleJammed(true);
    lobby.SetLobbyStation(5);
    lobby.ReleaseLobbyStation(5);
    // This reaches the log as QueueEvent, the call it is passed on to; the 1 after the arrow is
    // its true result.
    chatter.QueueSpawnEvent(kCSET_SmokeAttack);
    mesh.SetMaterialModifiers(Array<MaterialModifiers>(), true);
    mesh.ClearMaterialModifiers();
    // Slot 0 is the one the first AddStatusSlot call returned. The clearing comes later on
    // purpose, so that calls to the same double are interleaved with others in the log.
    hud.ClearStatusSlot(0);
    scene.AddSettingsOverride(ModifierDescriptions(), test::Descriptions::List({descriptions.Float("Exposure", 2)}),
                              &handle, ModifierDescriptions(), 0.5f, false);
    ASSERT_NE(scene.Overrides().Find(handle), nullptr);
    // A write through Find is no service call, so the expected log has no entry for it.
    scene.Overrides().Find(handle)->weight = 0.25f;  // written each tick by its owner
    scene.RemoveSettingsOverride(handle);
    EXPECT_TRUE(handle.IsNull());
    // Removing with a null handle is harmless but is still logged, with 0 where the first removal
    // shows 1.
    scene.RemoveSettingsOverride(handle);
    EXPECT_TRUE(ragdoll.IsAtRest());
    ragdoll.RemoveFromWorld();
    animation.StopAnimation();
    EXPECT_EQ(avoidance.BlockingWeight(speaker), 0.0f);
    EXPECT_FALSE(voice.PlayDialogSetByName(Name::Intern("Intro")));

    const std::vector<std::string> expected = {
        "AudioManager::SetHighpassTarget 0.5 800",
        "OxilHud::AddStatusSlot -> 0",
        "OxilHud::SetNeedleJammed 1",
        "LobbyHud::SetLobbyStation 5",
        "LobbyHud::ReleaseLobbyStation 5",
        "ChatterManager::QueueEvent 15 5 -> 1",
        "MeshInstance::SetMaterialModifiers 0 1",
        "MeshInstance::ClearMaterialModifiers",
        "OxilHud::ClearStatusSlot 0",
        "SceneGraph::AddSettingsOverride 0.5 -> 1",
        "SceneGraph::RemoveSettingsOverride 1",
        "SceneGraph::RemoveSettingsOverride 0",
        "CoRagdoll::IsAtRest",
        "CoRagdoll::RemoveFromWorld",
        "CoLocomotionAnimation::StopAnimation",
        "CoObstacleAvoidance::BlockingWeight Speaker",
        "CoVoiceBase::PlayDialogSetByName Intro",
    };
    EXPECT_EQ(ServiceCalls(), expected);
    // The doubles do more than log: the values passed in can be read back from them as state.
    EXPECT_EQ(audio.GetHighpassTarget().cutoff, 800.0f);
    EXPECT_TRUE(hud.State().needleJammed);
}

}  // namespace
}  // namespace Yx
