/*
 * Checks that an entity reference is written to text as a name and read back as a counted
 * reference to the same entity. The text code reaches entities through two functions installed for
 * the whole process, which Resolvers sets up and takes down around each test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "object/entity/entity_handle.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_test_util.h"
#include "object/text/text_data_hooks.h"
#include "object/text/text_value.h"

namespace Yx {
namespace {

// Resolves names through the test world's registry, as the world will.
struct Resolvers {
    // Hands its own address to the text hooks, so the object must stay where it is until the
    // destructor clears them.
    explicit Resolvers(test::TestWorld& w) : world(w) {
        SetEntityHandleResolver(&Resolve, this);
        SetEntityNameLookup(&Lookup, this);
    }
    ~Resolvers() {
        SetEntityHandleResolver(nullptr, nullptr);
        SetEntityNameLookup(nullptr, nullptr);
    }
    // Knows a single name, and leaves handle untouched when it refuses.
    static bool Resolve(void* self, const Name& name, int32_t& handle) {
        Entity* entity = static_cast<Resolvers*>(self)->named;
        if (entity == nullptr || name != Name::Intern("Target"))
            return false;
        handle = entity->Handle();
        return true;
    }
    static bool Lookup(void* self, int32_t handle, Name& name) {
        Entity* entity = static_cast<Resolvers*>(self)->named;
        if (entity == nullptr || entity->Handle() != handle)
            return false;
        name = Name::Intern("Target");
        return true;
    }
    test::TestWorld& world;
    Entity* named = nullptr;
};

TEST(EntityRefText, WritesTheNameAndReadsACountedReference) {
    test::TestWorld world;
    Resolvers resolvers(world);
    resolvers.named = world.Make("Target");
    const EntityHandle handle = resolvers.named->Handle();

    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<EntityRef>::Write(out, EntityRef(resolvers.named)));
    EXPECT_STREQ(out.Text().CStr(), "Target");

    // Counted after Write, whose temporary reference is gone by then, so the one extra reference
    // below belongs to back.
    const int32_t before = EntityHandleTable::RefCount(handle);
    TextInputDataStream in(out.Text().CStr(), out.Text().Length());
    EntityRef back;
    ASSERT_TRUE(TextValue<EntityRef>::Read(in, back));
    EXPECT_EQ(back.Handle(), handle);
    EXPECT_EQ(EntityHandleTable::RefCount(handle), before + 1);
}

TEST(EntityRefText, UnknownNameAndNullReadAsEmpty) {
    test::TestWorld world;
    Resolvers resolvers(world);
    for (const char* text : {"Nobody", "@"}) {
        TextInputDataStream in(text, std::strlen(text));
        EntityRef back;
        // The return value isn't tested; what matters is that back holds nothing. named is null
        // here, so the resolver refuses every name.
        TextValue<EntityRef>::Read(in, back);
        EXPECT_TRUE(back.IsEmpty()) << text;
    }
}

}  // namespace
}  // namespace Yx
