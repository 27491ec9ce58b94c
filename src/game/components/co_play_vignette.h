// CoPlayVignette: makes its entity act out a short cutscene (a vignette) as
// soon as it is added: the entity's AI is locked in its do-nothing state
// and its rigid body fixed, the entity is bound as the vignette's actor at
// its own transform (or at the world origin) and the vignette plays. When
// it finishes the lock is released and, with KillAfterComplete, the entity
// explodes (when it can self-destruct) or is removed; an entity meant to
// survive that is killed first stops its vignette instead.
//
// A vignette that cannot be made leaves the lock and the fixed body in
// place (logged once). The cutscene is presentation; the lock, the body and
// the removal are simulated state and follow the component's own data.
//
// Main thread, inside the Game world's tick; the manager owns the
// vignette's instance.
#pragma once
#include "core/name.h"
#include "cutscene/cutscene_manager.h"
#include "object/entity/component.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoPlayVignette : public Component, public CutsceneManager::CutsceneListener {
    YX_RTTI_DECLARE(CoPlayVignette)
public:
    static const AttributeList& GetAttributeList();

    CoPlayVignette() = default;
    ~CoPlayVignette() override;
    CoPlayVignette(const CoPlayVignette&) = delete;
    CoPlayVignette& operator=(const CoPlayVignette&) = delete;

    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnCutsceneEvent(CutsceneRef& cutscene) override;

    CutsceneRef* GetCutscene() const { return m_cutscene; }
    bool IsListening() const { return watched != nullptr; }

    RsRef<Cutscene> vignette;
    Name actorName;
    bool killAfterComplete = true;
    bool vignetteIsWorldSpace = false;

private:
    void StopListening();
    CutsceneRef* m_cutscene = nullptr;
};

}  // namespace Yx
