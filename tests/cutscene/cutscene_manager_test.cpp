#include "cutscene/cutscene_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/entity/entity.h"

namespace Yx {
namespace {

std::vector<std::string> g_told;

// Tells the log; may start another cutscene when told.
class Watcher : public CutsceneManager::CutsceneListener {
public:
    Watcher(const char* name, CutsceneManager& manager, int32_t restarts = 0)
        : m_name(name), m_manager(manager), m_restarts(restarts) {}
    void OnCutsceneFinished(CutsceneRef& cutscene) override {
        g_told.push_back(m_name);
        if (m_restarts-- > 0) {
            watched = m_manager.CreateCutsceneRef(RsRefBase());
            m_manager.AddListener(*this);
        }
    }

private:
    const char* m_name;
    CutsceneManager& m_manager;
    int32_t m_restarts;
};

TEST(CutsceneManager, FinishingTellsTheCutscenesWatchersAloneAndDeletesIt) {
    g_told.clear();
    CutsceneManager manager;
    CutsceneRef* intro = manager.CreateCutsceneRef(RsRefBase());
    CutsceneRef* outro = manager.CreateCutsceneRef(RsRefBase());
    Watcher a("a", manager), b("b", manager), c("c", manager);
    a.watched = intro;
    b.watched = outro;
    c.watched = intro;
    for (Watcher* watcher : {&a, &b, &c})
        manager.AddListener(*watcher);
    EXPECT_FALSE(manager.IsCutscenePlaying());
    EXPECT_FALSE(manager.PlayCutscene(*intro, 90));
    EXPECT_EQ(intro->StartMark(), 90);
    manager.FinishCutscene(intro, true);
    EXPECT_EQ(g_told, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(a.watched, nullptr);
    EXPECT_EQ(manager.ListenerCount(), 1u);
    EXPECT_EQ(manager.CutsceneCount(), 1u);
    manager.FinishCutscene(outro, false);  // untold
    EXPECT_EQ(g_told.size(), 2u);
    EXPECT_EQ(b.watched, nullptr);
    EXPECT_EQ(manager.CutsceneCount(), 0u);
}

// A watcher that starts a cutscene whenever its own ends is told at most
// three times; what it started then is finished without a word.
TEST(CutsceneManager, StoppingAllTellsForThreePassesThenFinishesSilently) {
    g_told.clear();
    CutsceneManager manager;
    Watcher loop("loop", manager, 10);
    loop.watched = manager.CreateCutsceneRef(RsRefBase());
    manager.AddListener(loop);
    manager.StopAllCutscenes(true);
    EXPECT_EQ(g_told, (std::vector<std::string>{"loop", "loop", "loop"}));
    EXPECT_EQ(manager.CutsceneCount(), 0u);
    EXPECT_EQ(manager.ListenerCount(), 0u);
}

// A listener told of its cutscene's end may delete itself in the call.
class SelfDeleting : public CutsceneManager::CutsceneListener {
public:
    void OnCutsceneFinished(CutsceneRef&) override {
        g_told.push_back("gone");
        delete this;
    }
};

TEST(CutsceneManager, AListenerThatDeletesItselfWhenToldIsNotTouchedAfter) {
    g_told.clear();
    CutsceneManager manager;
    CutsceneRef* vignette = manager.CreateCutsceneRef(RsRefBase());
    auto* listener = new SelfDeleting;
    listener->watched = vignette;
    manager.AddListener(*listener);
    manager.FinishCutscene(vignette, true);
    EXPECT_EQ(g_told, (std::vector<std::string>{"gone"}));
    EXPECT_EQ(manager.ListenerCount(), 0u);
    EXPECT_EQ(manager.CutsceneCount(), 0u);
}

class Respawns : public CutsceneGameServices {
public:
    bool IsRegisteredForRespawn(const Entity& entity) const override { return &entity == awaiting; }
    bool IsAwaitingRespawn(const Entity& entity) const override { return &entity == awaiting; }
    Entity* RespawnNow(Entity&) override { return replacement; }
    const Entity* awaiting = nullptr;
    Entity* replacement = nullptr;
};

TEST(CutsceneHelpers, AnActorAwaitingItsRespawnIsRespawnedBeforeItIsCast) {
    Entity pilot, respawned, other;
    Respawns respawns;
    respawns.awaiting = &pilot;
    CutsceneGameServices* previous = SetCutsceneGameServices(&respawns);
    CutsceneHelpers helpers;
    EXPECT_EQ(helpers.LookUpActor(&other), &other);
    EXPECT_EQ(helpers.LookUpActor(&pilot), &pilot);  // no replacement made
    respawns.replacement = &respawned;
    EXPECT_EQ(helpers.LookUpActor(&pilot), &respawned);
    EXPECT_EQ(helpers.LookUpActor(nullptr), nullptr);
    SetCutsceneGameServices(previous);
}

}  // namespace
}  // namespace Yx
