// CutsceneManager: the cutscenes of a running game. The rules make the
// manager and its helpers when a level starts (CreateCutsceneManager) and
// delete them when it ends (DestroyCutsceneManager); in between they make a
// reference per cutscene they want (CreateCutsceneRef), place and cast it
// (CutsceneRef::SetOrigin, Cutscene::BindActor), play it with the Game
// world's tick as its start mark, watch it through listeners and finish or
// stop it.
//
// Until cutscene playback exists, references are made and recorded and
// nothing plays: PlayCutscene keeps the start mark and answers false, and
// IsCutscenePlaying answers false. Cutscenes are presentation: what they
// answer never changes the Game world.
//
// Ownership: the manager owns its references (FinishCutscene and the
// manager's end delete them); a listener is not owned. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class CutsceneRef;

class CutsceneRef : public RTTIObject {
    YX_RTTI_DECLARE(CutsceneRef)
public:
    CutsceneRef() = default;
    explicit CutsceneRef(const RsRefBase& resource) : m_resource(resource) { m_instance.ResetNonActorTypes(); }

    // The cutscene's placement in the world.
    void SetOrigin(const Matrix44& origin) { m_origin = origin; }
    const Matrix44& Origin() const { return m_origin; }
    const RsRefBase& Resource() const { return m_resource; }
    Cutscene& Instance() { return m_instance; }
    // The Game world's tick it was started at, -1 before a start.
    int64_t StartMark() const { return m_startMark; }
    void SetStartMark(int64_t tick) { m_startMark = tick; }
    // The two flags the start reads, set by the caller before playing.
    bool startFlags[2] = {false, false};

private:
    RsRefBase m_resource;
    Matrix44 m_origin = Matrix44::Identity();
    Cutscene m_instance;
    int64_t m_startMark = -1;
};

class CutsceneManager {
public:
    // Told when a watched cutscene ends. A listener watches one cutscene.
    class CutsceneListener {
    public:
        virtual ~CutsceneListener() = default;
        virtual void OnCutsceneFinished(CutsceneRef& cutscene) = 0;
        CutsceneRef* watched = nullptr;
    };

    CutsceneManager() = default;
    virtual ~CutsceneManager();
    CutsceneManager(const CutsceneManager&) = delete;
    CutsceneManager& operator=(const CutsceneManager&) = delete;

    // The process's manager, null outside CreateCutsceneManager and
    // DestroyCutsceneManager.
    static CutsceneManager* Get();

    // A new reference to the cutscene resource, owned by the manager.
    virtual CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene);
    // Starts the cutscene at the Game world's tick (its start mark); false
    // when it does not play (no playback yet).
    virtual bool PlayCutscene(CutsceneRef& cutscene, int64_t gameTick);
    virtual bool IsCutscenePlaying() const { return false; }
    // Removes every listener that watches cutscene (telling each when tell
    // is set), then deletes the reference.
    virtual void FinishCutscene(CutsceneRef* cutscene, bool tell);
    // Finishes every cutscene (telling listeners or not).
    virtual void StopAllCutscenes(bool tell);
    // Finishes the cutscene of list entry index (telling its listeners when
    // notify is set); nothing for an index out of range.
    void StopCutsceneAt(uint32_t index, bool notify);

    void AddListener(CutsceneListener& listener);
    void RemoveListener(CutsceneListener& listener);
    uint32_t ListenerCount() const { return m_listeners.Count(); }
    uint32_t CutsceneCount() const { return m_cutscenes.Count(); }
    // The list entry index, or null out of range.
    CutsceneRef* CutsceneAt(uint32_t index) const { return index < m_cutscenes.Count() ? m_cutscenes[index] : nullptr; }

private:
    Array<CutsceneRef*> m_cutscenes;
    Array<CutsceneListener*> m_listeners;
};

// The rules make and delete the process's manager and helpers (a manager
// made by a factory of the tests' when one is installed).
void CreateCutsceneManager();
void DestroyCutsceneManager();
CutsceneHelpers* GetCutsceneHelpers();
using CutsceneManagerFactory = CutsceneManager* (*)();
CutsceneManagerFactory SetCutsceneManagerFactory(CutsceneManagerFactory factory);

}  // namespace Yx
