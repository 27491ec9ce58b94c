// What the actor and entity commands' tests share: a cutscene made current
// with its actors bound, commands run as the timeline runs them, a game
// session whose set-up carries the content gates, and an effect manager
// that records what it is asked and hands out live handles.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "effects/effect_manager.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "net/setup_data.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"

namespace Yx::test {

// A current game session whose set-up allows gore and profanity or not.
class GatedSession {
public:
    GatedSession(bool gore, bool profanity) : m_previous(SetCurrentGameSession(&m_session)) {
        m_session.Setup().Game().goreAllowed = gore;
        m_session.Setup().Game().profanityAllowed = profanity;
    }
    ~GatedSession() { SetCurrentGameSession(m_previous); }
    GatedSession(const GatedSession&) = delete;
    GatedSession& operator=(const GatedSession&) = delete;

private:
    SessionDouble m_session{1};
    GameSession* m_previous;
};

// Records each effect it is asked for ("create <owner> x y z") and each end
// ("kill" / "wind down"); the handles stay live until their end.
class RecordingEffects : public EffectManager {
public:
    EffectHandle CreateEffect(const RsRef<Effect>&, const vec3& position, float, const quat&, int32_t world,
                              Entity* owner, int32_t, float, bool) override {
        log.push_back("create " + std::string(owner != nullptr ? owner->CStr() : "-") + " " +
                      std::to_string(int(position.x)) + " " + std::to_string(int(position.y)) + " " +
                      std::to_string(int(position.z)) + " world " + std::to_string(world));
        m_instances.push_back(new EffectInstance);
        return m_pool.Add(m_instances.back());
    }
    void DestroyEffect(const EffectHandle& handle, EffectEnd end) override {
        if (handle.Get() == nullptr)
            return;
        log.push_back(end == EffectEnd::kImmediately ? "kill" : "wind down");
        m_pool.Free(handle);
    }
    ~RecordingEffects() override {
        for (EffectInstance* instance : m_instances)
            delete instance;
    }
    uint32_t Live() const { return m_pool.UsedCount(); }
    std::vector<std::string> log;

private:
    SlotArray<EffectInstance> m_pool{kMEMTAG_Effect};
    std::vector<EffectInstance*> m_instances;
};

// An entity of world with a transform at position.
inline Entity* PlacedEntity(EntityWorld& world, Domain& domain, const char* name, const vec3& position = vec3()) {
    Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
    auto* transform = new CoTransform;
    EXPECT_TRUE(entity->AddComponent(transform));
    transform->SetAbsPosition(position);
    return entity;
}

// Runs command as the timeline does (started, then Start) with cutscene
// current; an instant command's End follows.
inline void StartCommand(Cutscene& cutscene, CutsceneCommand& command) {
    CurrentCutscene scope(&cutscene);
    command.started = true;
    command.Start();
    if (command.IsFinished())
        command.End();
}

// The end of command's shot and then of the run: OnShotEnd, then the
// command is destroyed (its teardown), with cutscene current.
inline void EndShot(Cutscene& cutscene, CutsceneCommand& command) {
    CurrentCutscene scope(&cutscene);
    command.OnShotEnd();
}
inline void EndRun(Cutscene& cutscene, CutsceneCommand* command) {
    CurrentCutscene scope(&cutscene);
    delete command;
}

}  // namespace Yx::test
