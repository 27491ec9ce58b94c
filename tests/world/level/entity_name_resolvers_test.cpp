/*
 * Exercises the conversion between entity references and the names that stand for them in text.
 * The fixture creates the simulation worlds before it installs the resolvers, and removes the
 * resolvers before the worlds go. Write and Read pass a reference through TextValue, while the
 * thread and removal tests also call the resolver functions and the hook setter directly.
 */
#include "world/level/entity_name_resolvers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/name.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_value.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A simulation manager with its worlds and the resolvers installed.
class EntityNameResolvers : public ::testing::Test {
protected:
    void SetUp() override {
        manager.Init();
        manager.CreateWorlds();
        InstallEntityNameResolvers();
    }
    void TearDown() override {
        RemoveEntityNameResolvers();
        manager.DestroyWorlds();
        manager.Reset();
    }

    static std::string Write(const EntityRef& ref) {
        TextOutputDataStream out;
        EXPECT_TRUE(TextValue<EntityRef>::Write(out, ref));
        return out.TakeText().CStr();
    }
    static EntityRef Read(const std::string& text) {
        TextInputDataStream in(text.c_str(), text.size());
        EntityRef ref;
        EXPECT_TRUE(TextValue<EntityRef>::Read(in, ref));
        return ref;
    }
    // With registered false the entity is created under the name but SetName is not called, so a
    // second entity can share a name that already belongs to another.
    Entity* Make(const char* name, uint32_t world, bool registered) {
        Entity* entity = Entity::Create(Name::Intern(name), manager.World(world), nullptr);
        if (registered)
            entity->SetName(Name::Intern(name));
        return entity;
    }

    OxilSimulationManager manager;
};

TEST_F(EntityNameResolvers, AReferenceWrittenAndReadBackNamesTheSameEntity) {
    Entity* gate = Make("Gate", WORLD_Game, true);
    Entity* spark = Make("Spark", WORLD_FX, true);
    for (Entity* entity : {gate, spark}) {
        const std::string text = Write(EntityRef(entity));
        EXPECT_NE(text.find(entity->GetName().CStr()), std::string::npos) << text;
        EntityRef back = Read(text);
        EXPECT_EQ(back.Get(), entity) << text;
    }
}

TEST_F(EntityNameResolvers, AnEntityNotRegisteredUnderItsNameWritesTheNullValue) {
    Entity* first = Make("Tower", WORLD_Game, true);
    Entity* twin = Make("Tower", WORLD_Game, false);  // same name, not registered
    // Comparing with the text of a default reference holds whatever spelling the null value has.
    EXPECT_EQ(Write(EntityRef(twin)), Write(EntityRef()));
    EXPECT_NE(Write(EntityRef(first)), Write(EntityRef()));
    EXPECT_EQ(Read(Write(EntityRef(twin))).Handle(), kNoEntity);
}

TEST_F(EntityNameResolvers, AGoneEntityAndAnUnknownNameReadAsNone) {
    Entity* gone = Make("Gone", WORLD_Game, true);
    const std::string text = Write(EntityRef(gone));
    gone->Destroy();
    // The destroy list is processed here so that the entity is gone before its name is read; the
    // text was taken while it still existed.
    manager.World(WORLD_Game)->ProcessDestroyList();
    test::TraceCapture trace;
    EXPECT_EQ(Read(text).Handle(), kNoEntity);
    EXPECT_TRUE(trace.Contains("no entity named 'Gone'"));
}

TEST_F(EntityNameResolvers, OffTheMainThreadNamesReadAsNoneWithTheWarning) {
    Entity* gate = Make("Gate", WORLD_Game, true);
    const EntityHandle handle = gate->Handle();
    // Written on the main thread, where the lookup works, so that the loader thread has a real
    // name to fail on.
    const std::string text = Write(EntityRef(gate));
    test::TraceCapture trace;
    int32_t resolved = 0;
    // Starts as true, so the check below passes only if the call really returned false.
    bool lookedUp = true;
    int32_t read = 0;
    std::thread loader([&] {
        Name name;
        lookedUp = LookUpWorldEntityName(nullptr, handle, name);
        ResolveWorldEntityName(nullptr, Name::Intern("Gate"), resolved);
        TextInputDataStream in(text.c_str(), text.size());
        ReadEntityHandle(in, read);
    });
    // Joined before the checks because the lambda writes these locals by reference.
    loader.join();
    EXPECT_FALSE(lookedUp);
    EXPECT_EQ(resolved, kNoEntity);
    EXPECT_EQ(read, kNoEntity);
    EXPECT_TRUE(trace.Contains("no entity named 'Gate'"));
}

TEST_F(EntityNameResolvers, RemovingPutsBackWhatWasInstalledBefore) {
    RemoveEntityNameResolvers();
    // The setter returns the pair it replaces, so passing null reads the installed resolver and
    // clears it in one call.
    const auto none = SetEntityHandleResolver(nullptr, nullptr);
    EXPECT_EQ(none.function, nullptr);
    InstallEntityNameResolvers();
    const auto installed = SetEntityHandleResolver(nullptr, nullptr);
    EXPECT_EQ(installed.function, &ResolveWorldEntityName);
    // The query above cleared the resolver, so it is put back before TearDown removes it.
    SetEntityHandleResolver(installed.function, installed.context);
}

}  // namespace
}  // namespace Yx
