/*
 * Checks small helpers that the game code calls on entities, prototypes and the screen. The cases
 * centre on references and missing things: when a counted prototype is deleted, what an empty or
 * out-of-range player slot gives, and what comes back without an entity or a graphics manager.
 */
#include "app/game_routines.h"

#include <gtest/gtest.h>

#include "core/name.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "render/device/graphics_manager.h"

namespace Yx {
namespace {

// Reports its own deletion through a flag owned by the test, which can still be read once the
// object is gone.
struct WatchedPrototype : RTTIPrototype {
    explicit WatchedPrototype(bool* deleted) : deleted(deleted) {}
    ~WatchedPrototype() override { *deleted = true; }
    bool* deleted;
};

TEST(PrototypeRef, ReleasingTheLastReferenceDeletesThePrototype) {
    bool deleted = false;
    auto* prototype = new WatchedPrototype(&deleted);
    {
        PrototypeRef first(prototype);
        {
            const PrototypeRef copy(first);
            // A new prototype starts with no references, so first makes 1 and copy makes 2.
            EXPECT_EQ(prototype->RefCount(), 2);
        }
        EXPECT_FALSE(deleted);
        const PrototypeRef none;
        const PrototypeRef noneCopy(none);  // a null copy stays null, and releasing it does nothing
        EXPECT_FALSE(noneCopy);
    }
    EXPECT_TRUE(deleted);
}

TEST(GetPlayerEntityByIndex, ResolvesEntriesAndRejectsEmptyAndPastTheEnd) {
    Entity* player = Entity::Create(Name::Intern("Player"), nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    Array<EntityHandle> players;
    // Slot 0 stays empty and slot 1 gets the player, so an empty slot and a filled one are both
    // tried.
    players.PushBack(kNoEntity);
    players.PushBack(kNoEntity);
    EntityRef::SetEntity(&players[1], player);
    EXPECT_EQ(GetPlayerEntityByIndex(0, players), nullptr);
    EXPECT_EQ(GetPlayerEntityByIndex(1, players), player);
    EXPECT_EQ(GetPlayerEntityByIndex(2, players), nullptr);  // index == size
    EXPECT_EQ(ResolveEntityField(players[1]), player);
    EXPECT_EQ(ResolveEntityField(players[0]), nullptr);
    // Empties the slot before the entity is deleted, so the array does not refer to a dead entity.
    EntityRef::SetEntity(&players[1], nullptr);
    delete player;
}

TEST(GetCoPhysicsRigidBody, NullWithoutTheTypeOrEntity) { EXPECT_EQ(GetCoPhysicsRigidBody(nullptr), nullptr); }

TEST(GetScreenResolution, ZeroWithoutAGraphicsManager) {
    ASSERT_EQ(GraphicsManager::Get(), nullptr);
    // Starting from -1 shows that the function writes both outputs.
    float width = -1.0f;
    float height = -1.0f;
    GetScreenResolution(width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
}

}  // namespace
}  // namespace Yx
