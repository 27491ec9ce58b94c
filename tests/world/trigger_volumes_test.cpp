/*
 * Checks which listeners a trigger volume notifies and which entities a player trigger accepts for
 * tracking. Listeners append to one global list, so its contents show who was called and in what
 * order. The tracking test swaps in its own class-wide player query and puts the previous one back
 * before destroying its entities.
 */
#include "world/trigger_volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/entity.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

std::vector<std::string> g_heard;

// Removes another listener when it hears first.
class Listener : public ITriggerVolumeListener {
public:
    explicit Listener(const char* name) : m_name(name) {}
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const EntityHandleArray& entered,
                                const EntityHandleArray& exited) override {
        g_heard.push_back(m_name + " " + std::to_string(entered.Count()) + " " + std::to_string(exited.Count()));
        if (removes != nullptr)
            volume.RemoveListener(*removes);
    }
    Listener* removes = nullptr;

private:
    std::string m_name;
};

TEST(CoTriggerVolume, TellsOnlyTheListenersStillRegisteredAndContainsNothingYet) {
    g_heard.clear();
    CoTriggerVolume volume;
    Listener a("a"), b("b");
    a.removes = &b;
    volume.AddListener(a);
    volume.AddListener(b);
    EntityHandleArray entered, exited;
    // The first call has a remove b before b's turn. The second has a remove b again, so removing
    // an absent listener must do no harm.
    volume.NotifyListeners(entered, exited);
    volume.NotifyListeners(entered, exited);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"a 0 0", "a 0 0"}));
    Entity entity;
    EXPECT_FALSE(volume.IsOccupied());
    EXPECT_FALSE(volume.Contains(entity));
    EXPECT_FALSE(volume.ContainsPoint(vec3(0.0f, 0.0f, 0.0f)));
}

// Global because a lambda that captures nothing can still read it, and only such a lambda converts
// to a plain function pointer.
const Entity* g_player = nullptr;

TEST(CoPlayerTrigger, TracksAnEntityOnceUnlessItIsAPlayer) {
    EntityWorld world(0);
    Entity* player = Entity::Create(Name::Intern("Pilot"), &world, nullptr);
    Entity* crate = Entity::Create(Name::Intern("Crate"), &world, nullptr);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(crate, nullptr);
    g_player = player;
    const CoPlayerTrigger::PlayerQuery previous =
        CoPlayerTrigger::SetPlayerQuery([](const Entity& entity) { return &entity == g_player; });
    {
        // The inner scope ends the trigger's life before the query is restored and the tracked
        // entities are destroyed.
        CoPlayerTrigger trigger;
        trigger.TrackEntity(player);
        trigger.TrackEntity(crate);
        trigger.TrackEntity(crate);
        trigger.TrackEntity(nullptr);
        // Of the four calls only the first for the crate counts: the player, the repeat and the
        // null are dropped.
        ASSERT_EQ(trigger.TrackedEntities().Count(), 1u);
        EXPECT_EQ(trigger.TrackedEntities()[0], crate->Handle());
    }
    CoPlayerTrigger::SetPlayerQuery(previous);
    player->Destroy();
    crate->Destroy();
    world.ProcessDestroyList();
}

}  // namespace
}  // namespace Yx
