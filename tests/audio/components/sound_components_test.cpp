// The sound components: group users, an emitter that starts with its
// transform, follows its trigger volume or spline, mutes from data and
// scripts and stops on removal or, when asked to, on a kill.
#include <gtest/gtest.h>

#include "audio/audio_manager_fixture.h"
#include "audio/components/co_sound_data.h"
#include "audio/components/co_sound_emitter.h"
#include "audio/components/sound_shape_queries.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_test_support.h"
#include "support/registrations.h"
#include "support/script_names.h"

namespace Yx {

// A transform with a box around it, as a trigger volume is.
class TestSoundVolume : public CoTransform {
    YX_RTTI_DECLARE(TestSoundVolume)
public:
    vec3 low{-2, -2, -2}, high{2, 2, 2};
};
YX_RTTI_DEFINE(TestSoundVolume, CoTransform)

// A straight path from (0, 0, 0) to (10, 0, 0).
class TestSoundPath : public Component {
    YX_RTTI_DECLARE(TestSoundPath)
};
YX_RTTI_DEFINE(TestSoundPath, Component)

namespace test {
namespace {

bool VolumeBox(const Component& component, vec3& low, vec3& high) {
    const auto* volume = dynamic_cast<const TestSoundVolume*>(&component);
    if (volume == nullptr)
        return false;
    low = volume->low;
    high = volume->high;
    return true;
}
bool PathSegments(const Component& component, Array<SoundPathSegment>& out) {
    if (dynamic_cast<const TestSoundPath*>(&component) == nullptr)
        return false;
    out.Clear();
    out.PushBack(SoundPathSegment{vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0), vec3(10, 0, 0)});
    return true;
}

TEST(AudioComponentsRegistrations, TheLibraryRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("audio/components");
    ExpectScriptNamesOfOwner("audio/components");
}

class SoundComponentsTest : public ScriptFixtureOn<AudioManagerFixture> {
protected:
    using AudioManagerFixture::Run;
    using ScriptFixtureOn<AudioManagerFixture>::Run;

    void SetUp() override {
        ScriptFixtureOn<AudioManagerFixture>::SetUp();
        previous = SetSoundShapeQueries(SoundShapeQueries{&VolumeBox, &PathSegments});
        EntityWorld::Register(&world);
        Start();
    }
    void TearDown() override {
        domain.DestroyEntities();
        world.ProcessDestroyList();
        EntityWorld::Unregister(&world);
        SetSoundShapeQueries(previous);
    }
    Entity* Make(const char* name) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        entity->SetName(Name::Intern(name));  // scripts find it by name
        return entity;
    }
    // An entity named name with an emitter of cue (set up by adjust) and a
    // transform at position, added in the order asked.
    CoSoundEmitter* Emitter(const char* name, const char* cue, const vec3& position, bool transformFirst = true,
                            CoTransform* transform = nullptr, void (*adjust)(CoSoundEmitter&) = nullptr) {
        Entity* entity = Make(name);
        auto* emitter = new CoSoundEmitter;
        emitter->sound = Cue(cue);
        if (adjust != nullptr)
            adjust(*emitter);
        if (transform == nullptr)
            transform = new CoTransform;
        transform->SetRelPosition(position);
        if (transformFirst)
            entity->AddComponent(transform);
        entity->AddComponent(emitter);
        if (!transformFirst)
            entity->AddComponent(transform);
        return emitter;
    }
    void Listener(const vec3& position) {
        audio.SetListener3D(vec3(0, 1, 0), vec3(0, 0, 1), position, vec3(0, 0, 0), vec3(1, 0, 0));
    }
    static SoundInstance* Playing(const CoSoundEmitter& emitter) { return ResolveSound(emitter.Sound()); }
    static bool Muted(const CoSoundEmitter& emitter) {
        return Playing(emitter) != nullptr && (Playing(emitter)->Flags() & kSoundMuted) != 0;
    }

    SoundShapeQueries previous;
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("SoundComponents")};
};

// Two users keep a group; the second removal queues it for 5 s; a third
// user within them takes it back; a name no project declares changes nothing.
TEST_F(SoundComponentsTest, SoundDataCountsGroupUsers) {
    const Name main = Name::Intern("Main");
    const Name unknown = Name::Intern("NoSuchGroup");
    const auto make = [&](const char* name) {
        auto* data = new CoSoundData;
        data->soundGroups.PushBack(main);
        data->soundGroups.PushBack(unknown);
        data->soundGroups.PushBack(Name());
        Make(name)->AddComponent(data);
        return data;
    };
    CoSoundData* first = make("A");
    CoSoundData* second = make("B");
    EXPECT_EQ(audio.SoundGroupUsers(main), 2u);
    EXPECT_EQ(audio.SoundGroupUsers(unknown), 0u);
    EXPECT_FALSE(audio.IsKnownSoundGroup(unknown));
    first->GetEntity()->RemoveComponent(first);
    EXPECT_EQ(audio.SoundGroupUsers(main), 1u);
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    second->GetEntity()->RemoveComponent(second);
    EXPECT_EQ(audio.SoundGroupUsers(main), 0u);
    EXPECT_EQ(audio.PendingGroupUnloads(), 1u);
    Run(2.0);
    make("C");
    EXPECT_EQ(audio.PendingGroupUnloads(), 0u);
    EXPECT_EQ(audio.SoundGroupUsers(main), 1u);
    delete first;
    delete second;
}

// The sound starts with the transform in either order of arrival, kept (it
// repeats), at the entity, and follows the transform.
TEST_F(SoundComponentsTest, AnEmitterStartsWithItsTransformWhicheverCameFirst) {
    for (bool transformFirst : {true, false}) {
        SCOPED_TRACE(transformFirst);
        CoSoundEmitter* emitter = Emitter(transformFirst ? "T" : "E", "FarLoop", vec3(3, 0, 4), transformFirst);
        SoundInstance* instance = Playing(*emitter);
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(instance->Flags() & kSoundKeep, 0u);
        emitter->Tick(0.0f);
        EXPECT_EQ(instance->Position(), vec3(3, 0, 4));
        CoTransform* transform = emitter->GetEntity()->GetComponent<CoTransform>();
        transform->SetRelPosition(vec3(5, 0, 0));
        emitter->Tick(0.0f);
        EXPECT_EQ(instance->Position(), vec3(5, 0, 0));
    }
}

// Mute from the prototype starts the sound muted; MuteEmitter with one or
// three arguments does nothing; (entity, false) unmutes at the next tick
// though the entity does not move; an entity name serves as well.
TEST_F(SoundComponentsTest, MuteFromDataAndFromScripts) {
    CoSoundEmitter* emitter = Emitter("Radio", "FarLoop", vec3(1, 0, 0), true, nullptr,
                                      [](CoSoundEmitter& e) { e.mute = true; });
    EXPECT_TRUE(Muted(*emitter));
    ExpectResults({
        {"return sound.MuteEmitter('Radio')", ""},
        {"return sound.MuteEmitter('Radio', false, 1)", ""},
        {"return sound.MuteEmitter(nil, false)", ""},
    });
    EXPECT_TRUE(emitter->mute);
    EXPECT_EQ(Run("return sound.MuteEmitter('Radio', false)"), "");
    EXPECT_FALSE(emitter->mute);
    EXPECT_TRUE(Muted(*emitter));  // until its next tick
    emitter->Tick(0.0f);
    EXPECT_FALSE(Muted(*emitter));
    EXPECT_EQ(Run("return sound.MuteEmitter('Radio', 1)"), "");
    emitter->Tick(0.0f);
    EXPECT_TRUE(Muted(*emitter));
}

// On a trigger volume the sound sits at the box's point nearest the
// listener, at the listener inside it; on a spline at the spline's point.
TEST_F(SoundComponentsTest, AnEmitterFollowsItsVolumeOrItsSpline) {
    CoSoundEmitter* boxed = Emitter("Box", "FarLoop", vec3(10, 0, 10), true, new TestSoundVolume);
    EXPECT_TRUE(boxed->FollowsVolume());
    const struct {
        vec3 listener, expected;
    } boxCases[] = {
        {vec3(11, 1, 9), vec3(11, 1, 9)},  // inside: at the listener
        {vec3(20, 0, 10), vec3(12, 0, 10)},
        {vec3(0, -9, 0), vec3(8, -2, 8)},
    };
    for (const auto& c : boxCases) {
        Listener(c.listener);
        boxed->Tick(0.0f);
        EXPECT_EQ(Playing(*boxed)->Position(), c.expected) << c.listener.x << " " << c.listener.y;
    }
    // An inverted box clamps between its corners all the same.
    auto* inverted = static_cast<TestSoundVolume*>(boxed->GetEntity()->GetComponent<CoTransform>());
    std::swap(inverted->low, inverted->high);
    Listener(vec3(20, 0, 10));
    boxed->Tick(0.0f);
    EXPECT_EQ(Playing(*boxed)->Position(), vec3(12, 0, 10));

    CoSoundEmitter* river = Emitter("River", "FarLoop", vec3(30, 0, 30));
    ASSERT_TRUE(river->GetEntity()->AddComponent(new TestSoundPath));
    EXPECT_TRUE(river->FollowsSpline());
    Listener(vec3(4, 0, 7));
    river->Tick(0.0f);
    EXPECT_NEAR((Playing(*river)->Position() - vec3(4, 0, 0)).Length(), 0.0f, 1e-4f);
    // Once the spline goes the transform's position is used.
    Component* path = river->GetEntity()->GetComponent<TestSoundPath>();
    river->GetEntity()->RemoveComponent(path);
    delete path;
    river->Tick(0.0f);
    EXPECT_EQ(Playing(*river)->Position(), vec3(30, 0, 30));
}

// A kill stops the sound only with StopOnEntityKilled; removal always does.
TEST_F(SoundComponentsTest, KillsAndRemovalStopTheSound) {
    CoSoundEmitter* stays = Emitter("Stays", "Music", vec3());
    CoSoundEmitter* stops = Emitter("Stops", "Music", vec3(), true, nullptr,
                                    [](CoSoundEmitter& e) { e.stopOnEntityKilled = true; });
    for (CoSoundEmitter* emitter : {stays, stops})
        SendMessage(new KilledMessage, emitter->GetEntity());
    Run(0.5);
    EXPECT_NE(Playing(*stays), nullptr);
    EXPECT_EQ(Playing(*stops), nullptr);
    const SoundHandle handle = stays->Sound();
    stays->GetEntity()->RemoveComponent(stays);
    delete stays;
    Run(0.5);
    EXPECT_EQ(ResolveSound(handle), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace Yx
