// CoCutsceneTrigger: a player trigger placed in a level that plays the next
// cutscene of its list when somebody enters (or leaves while others stay)
// and none of its cutscenes runs: in the trigger's domain, optionally placed
// at another entity, with entities of the level bound to actor names. It can
// play once or every time, keep the cutscene playing forever and stop it
// when everybody has left; the manager tells it when the cutscene finishes.
//
// Lock-step: runs in the Game world's trigger pass on every peer; the list
// cycles in order, never at random.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_manager.h"
#include "object/entity/entity_ref.h"
#include "world/triggers/co_player_trigger.h"

namespace Yx {

class CoCutsceneTrigger : public CoPlayerTrigger, public CutsceneManager::CutsceneListener {
    YX_RTTI_DECLARE(CoCutsceneTrigger)
public:
    static const AttributeList& GetAttributeList();

    CoCutsceneTrigger() = default;
    // Leaves the manager's listeners when still waiting.
    ~CoCutsceneTrigger() override;

    void OnRemoved() override;
    void NotifyListeners(const Array<TrackedEntry>& entered, const Array<TrackedEntry>& exited) override;
    void OnCutsceneEvent(CutsceneRef& cutscene) override;

    // Binds entity to alias in every cutscene this plays; null does nothing.
    void AddActorBinding(Entity* entity, const Name& alias);

    // The "Cutscene" accessor: the first of the list.
    CutsceneResRef GetCutscene() const { return cutscenes.IsEmpty() ? CutsceneResRef() : cutscenes[0]; }
    void SetCutscene(const CutsceneResRef& cutscene);

    bool IsPlaying() const { return m_playing; }
    bool HasPlayed() const { return m_played; }
    // The cutscene this started last while the manager holds it, else null.
    CutsceneRef* PlayingCutscene() const;

    bool playOnce = true;
    bool stopOnExit = false;
    bool playForever = false;
    Array<CutsceneResRef> cutscenes;
    Array<Name> cutsceneAliases;
    Array<EntityRef> cutsceneEntities;
    EntityRef transformEntity;

private:
    // Stops the current cutscene (listeners told) and stops waiting for it.
    void StopCurrent();

    bool m_playing = false;
    bool m_played = false;
    uint32_t m_nextIndex = 0;
    CutsceneRef* m_current = nullptr;
};

}  // namespace Yx
