// What the tests of the kinds that show things on entities share: the
// effects world registered beside the Game world, its entities made in the
// test domain, and an event instance of a named effect built but not
// started.
#pragma once
#include "effects/effect_test_fixture.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/domain.h"

namespace Yx::test {

// A running two-player session: IsMultiplayerGame answers true while it is
// the current one.
class SessionDouble : public GameSession {
public:
    bool IsActive() const override { return true; }
    int32_t LocalPlayerIndex() const override { return 0; }
    int32_t ConnectedPlayerCount() const override { return 2; }
    bool IsHostPlayer(int32_t player) const override { return player == 0; }
    void SendMessage(NetMessage*) override {}
    void DisconnectPlayer(int32_t) override {}
};

class ShownEventTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        EntityWorld::Register(&fx);
        KnownDomainTable::Set(kKD_Terrain, &domain);
    }
    void TearDown() override {
        effects->DisableAndClear();
        domain.DestroyEntities();
        fx.ProcessDestroyList();
        world.ProcessDestroyList();
        KnownDomainTable::Set(kKD_Terrain, nullptr);
        EntityWorld::Unregister(&fx);
        EffectsTest::TearDown();
    }
    // The first event instance of a new instance of effect name (its events
    // built, none started).
    template <class T>
    T* Make(const char* name, int32_t worldIndex = WORLD_FX, float durationScale = 1.0f, Entity* owner = nullptr) {
        handle = effects->CreateEffect(RsRef<Effect>::Resolve(name), vec3(1, 2, 3), 1.0f, quat::Identity(),
                                       worldIndex, owner, -1, durationScale, false);
        EffectInstance* instance = handle.Get();
        return instance != nullptr ? static_cast<T*>(instance->EventAt(0)) : nullptr;
    }
    static Entity* Resolve(EntityHandle entity) {
        EntityRef ref = EntityRef::FromHandle(entity);
        Entity* live = ref.Get();
        return live != nullptr && !live->IsDestroyed() ? live : nullptr;
    }

    EntityWorld fx{WORLD_FX};
    EffectHandle handle;
};

}  // namespace Yx::test
