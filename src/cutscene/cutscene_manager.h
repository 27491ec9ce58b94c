// CutsceneManager: the cutscenes of a running game. The rules make the
// manager and its helpers when they start (CreateCutsceneManager) and delete
// them when they end (DestroyCutsceneManager); in between every loaded
// cutscene is an entry {reference, state} that the manager plays, pauses,
// stops and skips, steps once per Game-world tick (Tick, filled into the
// Game world's step at static start-up), and finishes, telling the
// listeners that wait for it and playing the cutscene chained after it.
//
// Lock-step: the manager runs in the Game world's tick on every peer. What
// it reads is Game-world state alike on every peer: its own fade record
// (GameFade, never the scene graph's, which local screens change), the skip
// from the first player's input record (RequestSkip), the lockout counted in
// Game ticks. The "kULE_" unlock count reaches only the local profile.
//
// Ownership: the manager owns its references; a reference is deleted when
// its cutscene finishes, so holders check it with EntryIndex (scripts hold
// it as an engine object value that resolves to nothing once deleted). A
// listener is not owned. Main thread only.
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

class Domain;
class RsClumpInstance;
struct Euler;

// One loaded cutscene: the playable instance, the resource it was made from
// (kept referenced with its clump instance and sound group) and the chain.
class CutsceneRef : public RTTIObject {
    YX_RTTI_DECLARE(CutsceneRef)
public:
    // A bare reference: an empty instance naming resource without holding
    // it (test doubles).
    explicit CutsceneRef(const RsRefBase& resource = RsRefBase());
    // Releases the resource, its clump instance and sound group; a resource
    // built from text (LoadFromString) is released from the resource system.
    ~CutsceneRef() override;
    CutsceneRef(const CutsceneRef&) = delete;
    CutsceneRef& operator=(const CutsceneRef&) = delete;

    // The matrix, and its rotation as the normalised origin rotation.
    void SetOrigin(const Matrix44& origin);
    // The rotation from Euler angles in degrees, the translation kept.
    void SetOriginOrientation(const Euler& degrees);
    const Matrix44& Origin() const { return m_instance.originMatrix; }
    const RsRefBase& Resource() const { return m_resource; }
    Cutscene& Instance() { return m_instance; }
    const Cutscene& Instance() const { return m_instance; }

    // The cutscene played when this one finishes (null: none).
    CutsceneRef* next = nullptr;
    // Plays after the first; 2147483647 for a negative loop count.
    int32_t loopsRemaining = 0;

private:
    friend class CutsceneManager;
    Cutscene m_instance;
    RsRefBase m_resource;
    // The resource's record while it is held (null for a bare reference).
    const Cutscene* m_record = nullptr;
    RsClumpInstance* m_clump = nullptr;
    Name m_soundGroup;
    bool m_holdsResource = false;
    // The resource was registered by LoadFromString and goes with this.
    bool m_ownsResourceRow = false;
    // How many finished cutscenes chained into this one within a walk.
    uint32_t m_chainDepth = 0;
};

class CutsceneManager {
public:
    // An entry's state.
    enum State : int32_t {
        kLoaded = 0,
        kPaused = 1,
        kWaitingForFade = 2,
        kPlaying = 3,
        kStopping = 4,
        kStopDeferred = 5,
        kRemoved = 6,
    };
    struct Entry {
        CutsceneRef* ref = nullptr;
        int32_t state = kRemoved;
    };
    // The Game world's screen fade: after hold seconds, strength (1 fully
    // faded out) moves by rate per second within 0..1. Only Game-world
    // callers set it; Tick advances it.
    struct Fade {
        float hold = 0.0f;
        float strength = 0.0f;
        float rate = 0.0f;
    };

    // Told when the cutscene it waits for (watched) finishes; the manager
    // clears watched before the call. A listener removes itself from the
    // manager when it goes while watched is set.
    class CutsceneListener {
    public:
        virtual ~CutsceneListener() = default;
        virtual void OnCutsceneEvent(CutsceneRef& cutscene) {}
        CutsceneRef* watched = nullptr;
    };

    // Ticks the skip button is ignored after a first play of a camera
    // cutscene, and after any skippable cutscene starts.
    static constexpr int32_t kFirstPlayLockout = 150;
    static constexpr int32_t kReplayLockout = 15;
    // The step of a skip and of a preview.
    static constexpr float kSkipStep = 1.0f / 30.0f;
    // A skipped run that cannot reach its end stops this long after its
    // last command's start.
    static constexpr float kSkipOverrun = 1.0f;

    CutsceneManager();
    // Stops every cutscene (listeners told) and releases what it holds.
    virtual ~CutsceneManager();
    CutsceneManager(const CutsceneManager&) = delete;
    CutsceneManager& operator=(const CutsceneManager&) = delete;

    // The process's manager, null outside CreateCutsceneManager and
    // DestroyCutsceneManager.
    static CutsceneManager* Get();

    // Loads the resource (blocking) and appends a Loaded entry; request
    // loads its clump now, else prefetches it. Null for an empty reference
    // or a resource that cannot be had.
    virtual CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene, bool request = false);
    // Starts a Loaded or resumes a Paused entry, moving it last.
    virtual void PlayCutscene(CutsceneRef& cutscene, bool skipNextFrame = false);
    void PauseCutscene(CutsceneRef& cutscene);
    void StopCutscene(CutsceneRef& cutscene, bool immediate, bool clearPlayForever);
    // Stops and removes entry index now (listeners told when tell is set).
    void StopCutsceneAt(uint32_t index, bool tell);
    // StopCutsceneAt of cutscene's entry; nothing for one it does not hold.
    void StopCutsceneNow(const CutsceneRef* cutscene, bool tell) {
        if (const int32_t index = EntryIndex(cutscene); index >= 0)
            StopCutsceneAt(uint32_t(index), tell);
    }
    // Stops every entry below Stopping, in passes over the appended ones;
    // listeners are told in the first three passes only.
    virtual void StopAllCutscenes(bool tell);
    void StopAllCutscenesInDomain(const Domain* domain);
    // Runs every skippable playing cutscene to its end (bounded).
    void SkipAllCutscenes();
    // The first player's skip button this Game tick.
    void RequestSkip(bool pressed, int32_t identifier);

    bool IsPlaying(const CutsceneRef* cutscene) const;
    // Whether any entry is waiting for the fade or playing.
    bool AnyPlaying() const;
    bool IsLoaded(const CutsceneRef* cutscene) const;
    // Whether a playing entry has entered cutscene mode.
    virtual bool IsCutscenePlaying() const;
    bool HasBeenViewed(const RsRefBase& cutscene) const;

    // The per-tick update (seconds).
    void Tick(float dt);

    // A Loaded entry of a cutscene read from text, registered as a new
    // resource that goes with its reference; null when the text holds none.
    CutsceneRef* LoadFromString(const char* text);
    // Steps the debug cutscene to t seconds.
    void PreviewAtTime(float t);
    CutsceneRef* DebugCutscene() const { return m_debugCutscene; }
    void SetDebugCutscene(CutsceneRef* cutscene) { m_debugCutscene = cutscene; }
    // Debug pad control of an entity (single player only).
    void BeginEntityControl(Entity* entity);
    void EndEntityControl();
    bool EntityControlActive() const { return m_entityControlActive; }

    // The entry of cutscene, or -1: every operation checks a reference so
    // before it touches it.
    int32_t EntryIndex(const CutsceneRef* cutscene) const;
    // The state of cutscene's entry, or -1 when it has none.
    int32_t StateOf(const CutsceneRef* cutscene) const;
    uint32_t CutsceneCount() const { return m_entries.Count(); }
    // The reference of entry index (null for a removed slot or out of range).
    CutsceneRef* CutsceneAt(uint32_t index) const { return index < m_entries.Count() ? m_entries[index].ref : nullptr; }

    void AddListener(CutsceneListener& listener);
    void RemoveListener(CutsceneListener& listener);
    uint32_t ListenerCount() const { return m_listeners.Count(); }

    Domain* domainOverride = nullptr;
    Fade& GameFade() { return m_fade; }
    // The Game world's side of a screen fade, moving as the scene graph's
    // does: out at once; in after at least minimumHold seconds when fully
    // faded (a fade that never finished lifts at once).
    void FadeGameWorldOut();
    void FadeGameWorldIn(float minimumHold);
    int32_t SkipLockout() const { return m_skipLockout; }
    // The skip button is ignored for at least ticks more Game ticks (a
    // press that closed a video or a card must not also skip).
    void RaiseSkipLockout(int32_t ticks) {
        if (ticks > m_skipLockout)
            m_skipLockout = ticks;
    }
    bool SkipRequested() const { return m_skipRequested; }

protected:
    // Cleans the run up, tells and drops its listeners, plays Next and
    // deletes the reference (its slot already emptied).
    virtual void FinishCutscene(CutsceneRef* cutscene, bool tell);
    // Appends a Loaded entry for a reference made elsewhere (test doubles).
    CutsceneRef* AdoptRef(CutsceneRef* cutscene);

private:
    bool AnySkippablePlaying() const;
    void StepPlaying(uint32_t index, float dt);
    void StopPasses(const Domain* domain, bool everyDomain, bool tell);
    void DriveControlledEntity();
    void Compact();
    // Drops removed slots unless a walk over the entries is under way.
    void CompactIfIdle();

    Array<CutsceneListener*> m_listeners;
    Array<Entry> m_entries;
    bool m_inTick = false;
    // Walks over the entries under way: removed slots stay until they end.
    int32_t m_walks = 0;
    bool m_entityControlActive = false;
    // The pad slot whose block count the debug control raised, -1 for none:
    // lowered exactly once, whatever the camera does meanwhile.
    int32_t m_blockedPad = -1;
    EntityRef m_controlledEntity;
    Array<Name> m_viewed;
    int32_t m_skipLockout = 0;
    bool m_skipRequested = false;
    bool m_skipWasPressed = false;
    int32_t m_lastSkipIdentifier = -1;
    CutsceneRef* m_debugCutscene = nullptr;
    Fade m_fade;
};

// The rules make and delete the process's manager and helpers (a manager
// made by a factory of the tests' when one is installed).
void CreateCutsceneManager();
void DestroyCutsceneManager();
CutsceneHelpers* GetCutsceneHelpers();
using CutsceneManagerFactory = CutsceneManager* (*)();
CutsceneManagerFactory SetCutsceneManagerFactory(CutsceneManagerFactory factory);

// Asks the application to draw no frame for the current Game tick (a
// cutscene's first frame); the application fills it at start-up, else
// nothing is skipped. Answers the previous hook.
using CutsceneSkipFrameHook = void (*)();
CutsceneSkipFrameHook SetCutsceneSkipFrameHook(CutsceneSkipFrameHook hook);

}  // namespace Yx
