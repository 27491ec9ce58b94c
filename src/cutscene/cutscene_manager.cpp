/*
 * Keeps a list of cutscene runs, each paired with a state, and carries them from loading through
 * playing to their end. CreateCutsceneRef or LoadFromString adds a loaded run, PlayCutscene starts
 * it, and Tick steps the playing ones and finishes those marked as stopping. Listeners, cleanup
 * and chained cutscenes can call back into the manager in the middle of a walk over the list, so a
 * finished slot is only vacated, and the list is compacted when no walk is running. While a run's
 * commands execute, its instance is made current so that the helpers resolve actors against it.
 * The game world's fade, the skip button and a debug entity control are driven from the same tick.
 */
#include "cutscene/cutscene_manager.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "audio/audio_manager.h"
#include "core/euler.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "core/trace.h"
#include "cutscene/cutscene_command.h"
#include "input/input_state.h"
#include "input/pad_source.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_clump.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_hooks.h"
#include "ui/hud.h"
#include "world/hint_manager.h"
#include "world/level_rules.h"
#include "world/progress/data/local_unlocks.h"
#include "world/progress/data/unlockable_types.h"
#include "world/tutorial_cards.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CutsceneRef, RTTIObject)

namespace {

// The manager and the helpers are owned here, from CreateCutsceneManager to
// DestroyCutsceneManager. The hook functions below test g_manager on each call, so they can stay
// installed while no manager exists.
CutsceneManager* g_manager = nullptr;
CutsceneHelpers* g_helpers = nullptr;
CutsceneManagerFactory g_factory = nullptr;
CutsceneSkipFrameHook g_skipFrame = nullptr;

// Stopping everything tells listeners in this many passes; later passes
// finish what listeners started without a word, so the stop ends.
constexpr int kToldStopPasses = 3;
// A cutscene that started on a fully faded screen plays at once when its
// first screen fade starts this soon (seconds): it lifts the fade itself.
constexpr float kOwnFadeWithin = 5.0f;
constexpr float kSoundGroupReleaseDelay = 5.0f;
constexpr int32_t kResourcePriorityClass = 1;
// The debug entity control: speeds per second at neutral analogue values.
constexpr float kControlMoveSpeed = 4.0f;
constexpr float kControlTurnSpeed = 1.5f;

// The first command of the timeline of type name, in timeline order.
const CutsceneCommand* FirstCommandOfType(const Cutscene& cutscene, const char* name) {
    // A restart in StepPlaying leaves the timeline null when the record has none, so null is an
    // ordinary case here.
    if (cutscene.timeline == nullptr)
        return nullptr;
    for (const CutsceneCommand* command : cutscene.timeline->commands)
        if (CutsceneTypeIs(*command, name))
            return command;
    return nullptr;
}

// The reference names a row of a Cutscene (a row of another type, read as
// one, would be misread).
bool NamesCutscene(const RsRefBase& ref) {
    // The order of the tests matters: the row's descriptor is asked for only once the row is known
    // to be valid.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    return ref.IsValid() && resources != nullptr && resources->IsValidRow(ref.Row()) &&
           resources->GetRowDescriptor(ref.Row()) == &Cutscene::StaticRsDescriptor();
}

// The start time of the timeline's last command, 0 for none.
float LastStartTime(const Cutscene& cutscene) {
    // The last command has the latest start only while the commands are kept in start order;
    // SkipAllCutscenes relies on that for its overrun limit.
    if (cutscene.timeline == nullptr || cutscene.timeline->commands.IsEmpty())
        return 0.0f;
    return cutscene.timeline->commands.Back()->startTime;
}

// True while the game is paused (the session's gateway pause count).
bool GamePaused() {
    const SessionHooks& session = GetSessionHooks();
    return session.isGamePaused != nullptr && session.isGamePaused();
}

// The frame count becomes the identifier by which RequestSkip tells a repeated call from a new
// one.
void SkipCheck(bool skipHeld, int32_t frameCount) {
    if (g_manager != nullptr)
        g_manager->RequestSkip(skipHeld, frameCount);
}

void TickManager(float step) {
    if (g_manager != nullptr)
        g_manager->Tick(step);
}

bool ManagerCutscenePlaying() { return g_manager != nullptr && g_manager->IsCutscenePlaying(); }

// The Game world's step ticks the manager before its physics step, and the
// first player's input record carries the skip button to it.
[[maybe_unused]] const bool g_installed = [] {
    // Each hook set is fetched, changed and put back whole, so hooks that others have already set
    // in it are kept. Starting from an empty set would drop them.
    PresentationHooks presentation = GetPresentationHooks();
    presentation.tickCutscenes = &TickManager;
    SetPresentationHooks(presentation);
    InputRecordHooks records = GetInputRecordHooks();
    records.cutsceneSkipCheck = &SkipCheck;
    SetInputRecordHooks(records);
    HintManager::SetCutscenePlayingQuery(&ManagerCutscenePlaying);
    return true;
}();

}  // namespace

// ---- CutsceneRef

CutsceneRef::CutsceneRef(const RsRefBase& resource) : m_resource(resource) { m_instance.ResetNonActorTypes(); }

// The clean-up comes first, while the sound group, the clump and the resource row are still held;
// each of them is then given back only if this object took it.
CutsceneRef::~CutsceneRef() {
    {
        // The instance's commands run their clean-up with it current.
        CurrentCutscene scope(&m_instance);
        m_instance.Cleanup();
    }
    if (!m_soundGroup.IsEmpty())
        if (AudioManager* audio = AudioManager::Get())
            audio->ReleaseSoundGroup(m_soundGroup, kSoundGroupReleaseDelay);
    if (m_clump != nullptr) {
        m_clump->AddRef(-1);
        delete m_clump;
        m_clump = nullptr;
    }
    // The row is unloaded and marked dead only when LoadFromString made it for this object; a row
    // that came from elsewhere just loses the reference counted in CreateCutsceneRef.
    if (m_holdsResource) {
        m_resource.Release();
        Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
        if (m_ownsResourceRow && resources != nullptr) {
            resources->UnloadInstance(m_resource.Row(), Cutscene::StaticRsDescriptor(), false, false, false);
            resources->MarkRowDead(m_resource.Row());
        }
    }
}

// The matrix is stored as given while the rotation derived from it is normalised, so a scale in
// the matrix does not reach originRotation.
void CutsceneRef::SetOrigin(const Matrix44& origin) {
    m_instance.originMatrix = origin;
    quat rotation = quat::FromMatrix(origin);
    rotation.Normalize();
    m_instance.originRotation = rotation;
}

// Turns the origin in place. The translation is read before the matrix is rebuilt from the
// rotation alone, so it survives, while any scale the old matrix had is lost.
void CutsceneRef::SetOriginOrientation(const Euler& degrees) {
    const vec3 translation = m_instance.originMatrix.GetTranslation();
    m_instance.originRotation = quat::FromEuler(degrees);
    Matrix44 origin = Matrix44::FromQuat(m_instance.originRotation);
    origin.SetTranslation(translation);
    m_instance.originMatrix = origin;
}

// ---- CutsceneManager

CutsceneManager::CutsceneManager() { m_controlledEntity.Set(nullptr); }

// The stop passes over entries already marked kStopping, so those can still be in the list and are
// deleted here. The remaining listeners are not owned: they only have their watched pointer
// cleared, so that none names a deleted cutscene.
CutsceneManager::~CutsceneManager() {
    StopAllCutscenes(true);
    for (const Entry& entry : m_entries)
        delete entry.ref;
    m_entries.Clear();
    for (CutsceneListener* listener : m_listeners)
        listener->watched = nullptr;
    m_listeners.Clear();
    m_viewed.Clear();
    EndEntityControl();
}

CutsceneManager* CutsceneManager::Get() { return g_manager; }

// Compares addresses and never reads through the pointer, so FinishCutscene can ask whether a
// chained cutscene still exists. Answers -1 for null or an unlisted one.
int32_t CutsceneManager::EntryIndex(const CutsceneRef* cutscene) const {
    if (cutscene == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].ref == cutscene)
            return int32_t(i);
    return -1;
}

int32_t CutsceneManager::StateOf(const CutsceneRef* cutscene) const {
    const int32_t index = EntryIndex(cutscene);
    return index >= 0 ? m_entries[uint32_t(index)].state : -1;
}

// Takes ownership in every case: when the list cannot grow, the cutscene is deleted and the caller
// gets null. The domain stamped here is what StopAllCutscenesInDomain later compares.
CutsceneRef* CutsceneManager::AdoptRef(CutsceneRef* cutscene) {
    if (cutscene == nullptr)
        return nullptr;
    cutscene->m_instance.domain = domainOverride;
    if (m_entries.PushBack(Entry{cutscene, kLoaded}) < 0) {
        delete cutscene;
        return nullptr;
    }
    return cutscene;
}

// Builds a run from a resource: the record stays referenced and unchanged as the source for loops,
// while m_instance is the copy that plays. The result is only loaded; PlayCutscene has to start
// it. Null when the reference names no Cutscene, the record does not load or the entry cannot be
// added.
CutsceneRef* CutsceneManager::CreateCutsceneRef(const RsRefBase& cutscene, bool request) {
    if (!NamesCutscene(cutscene))
        return nullptr;
    const Cutscene* resource = RsRef<Cutscene>(cutscene.Value()).GetOrLoad();
    if (resource == nullptr)
        return nullptr;
    auto* ref = new CutsceneRef;
    if (ref == nullptr)
        return nullptr;
    // A null clump is tolerated and the cutscene is still made. The count added here is the one
    // the destructor takes off before deleting it.
    ref->m_clump = RsClumpInstance::Create(cutscene);
    if (ref->m_clump != nullptr) {
        ref->m_clump->AddRef(1);
        if (request)
            ref->m_clump->Request(kResourcePriorityClass);
        else
            ref->m_clump->Prefetch(kResourcePriorityClass);
    }
    ref->m_resource = cutscene;
    ref->m_record = resource;
    ref->m_holdsResource = true;
    cutscene.AddRef();
    // loopCount is the number of restarts, not of runs: with 2, StepPlaying restarts at 2 and at
    // 1, then finishes at 0, which makes three runs. A negative count becomes INT32_MAX, endless
    // in practice.
    ref->loopsRemaining = resource->loopCount < 0 ? INT32_MAX : resource->loopCount;
    ref->m_instance.CopyForRun(*resource);
    if (!resource->soundGroup.IsEmpty())
        if (AudioManager* audio = AudioManager::Get()) {
            // Counted even before its data loads: the release pairs with it.
            audio->AcquireSoundGroup(resource->soundGroup);
            ref->m_soundGroup = resource->soundGroup;
        }
    {
        // The instance is current during its preparation because the helpers look actors up in the
        // current cutscene's bindings.
        CurrentCutscene scope(&ref->m_instance);
        ref->m_instance.nonActorTypes.Clear();
        ref->m_instance.ResetNonActorTypes();
        ref->m_instance.PrepareRun();
    }
    return AdoptRef(ref);
}

// Starts a loaded cutscene or resumes a paused one; in any other state, or when it is not listed,
// the call does nothing. It only sets the state and the list position: the commands are first
// stepped by Tick.
void CutsceneManager::PlayCutscene(CutsceneRef& cutscene, bool skipNextFrame) {
    int32_t index = EntryIndex(&cutscene);
    if (index < 0)
        return;
    const int32_t state = m_entries[uint32_t(index)].state;
    if (state != kLoaded && state != kPaused)
        return;
    // The cutscene played most recently is always last.
    if (uint32_t(index) + 1 != m_entries.Count()) {
        // The new slot is added before the old one is vacated, so a failed push leaves the list as
        // it was. The old slot stays as a hole to keep the indices of a running walk valid:
        // playing A in A, B, C gives hole, B, C, A.
        if (m_entries.PushBack(Entry{&cutscene, state}) < 0)
            return;
        m_entries[uint32_t(index)] = Entry{};
        index = int32_t(m_entries.Count() - 1);
    }
    Cutscene& instance = cutscene.m_instance;
    const Cutscene* resource = cutscene.m_record;
    if (state == kLoaded) {
        {
            CurrentCutscene scope(&instance);
            instance.HideActors();
        }
        // This must come before the name is added to m_viewed below, or no cutscene would count as
        // a first viewing. The larger value wins, so a longer lockout already running is not
        // shortened.
        if (resource != nullptr && resource->cutsceneMode && m_viewed.Find(instance.name) < 0)
            m_skipLockout = std::max(m_skipLockout, kFirstPlayLockout);
    }
    int32_t next = kPlaying;
    // Only a strength of exactly 1 counts as fully faded. With a first screen fade at 3 seconds
    // the cutscene plays at once; at 8 seconds, or with no screen fade, it waits for Tick to see
    // the fade lift. A resumed cutscene does not wait.
    if (state == kLoaded && m_fade.strength == 1.0f && GetCutsceneGameServices().CutscenesWaitForFade()) {
        const CutsceneCommand* fade = FirstCommandOfType(instance, "CcScreenFade");
        next = fade != nullptr && fade->startTime < kOwnFadeWithin ? kPlaying : kWaitingForFade;
    }
    m_entries[uint32_t(index)].state = next;
    if (!instance.name.IsEmpty()) {
        if (m_viewed.Find(instance.name) < 0)
            m_viewed.PushBack(instance.name);
        // Machine-local progress: nothing in the Game world reads it back.
        const String event = String::Format("kULE_%s", instance.name.CStr());
        // A cutscene named Intro looks for the event kULE_Intro. A name the enum does not hold, or
        // one whose value is 0, counts nothing.
        int32_t value = 0;
        if (LocalUnlocks* unlocks = GetLocalUnlocks())
            if (EnumRegistry::FindValue(typeid(UnlockableEventType), event.CStr(), value) && value != 0)
                unlocks->IncrementEvent(UnlockableEventType(value));
    }
    if (skipNextFrame && g_skipFrame != nullptr)
        g_skipFrame();
    // Closes the hole left by the move above, unless a walk is still using the indices.
    CompactIfIdle();
}

// A cutscene paused while it waited for the fade does not return to waiting: PlayCutscene resumes
// it straight into kPlaying.
void CutsceneManager::PauseCutscene(CutsceneRef& cutscene) {
    const int32_t index = EntryIndex(&cutscene);
    if (index < 0)
        return;
    int32_t& state = m_entries[uint32_t(index)].state;
    if (state == kWaitingForFade || state == kPlaying)
        state = kPaused;
}

// An immediate stop deletes the cutscene before returning, so the caller's reference must not be
// used afterwards. Otherwise the state is only marked and Tick finishes it; one that never started
// takes the detour through kStopDeferred, which puts its end off to the tick after the marking is
// turned into kStopping.
void CutsceneManager::StopCutscene(CutsceneRef& cutscene, bool immediate, bool clearPlayForever) {
    const int32_t index = EntryIndex(&cutscene);
    if (index < 0)
        return;
    if (clearPlayForever)
        cutscene.m_instance.playForever = false;
    if (immediate) {
        StopCutsceneAt(uint32_t(index), true);
        return;
    }
    int32_t& state = m_entries[uint32_t(index)].state;
    state = state == kLoaded ? kStopDeferred : kStopping;
}

// Finishes the run in one slot and deletes its cutscene; a vacated or out-of-range slot is
// ignored, which makes a repeated stop harmless.
void CutsceneManager::StopCutsceneAt(uint32_t index, bool tell) {
    if (index >= m_entries.Count() || m_entries[index].state == kRemoved || m_entries[index].ref == nullptr)
        return;
    CutsceneRef* ref = m_entries[index].ref;
    // Holding m_walks up keeps any nested call from compacting the list under a caller that is
    // still counting through it.
    ++m_walks;
    {
        CurrentCutscene scope(&ref->m_instance);
        // The slot is vacated before the clean-up and the listeners run. A stop they ask for on
        // the same cutscene then finds no entry, and the object is not deleted twice.
        m_entries[index] = Entry{};
        // Listeners receive this object: zero loops tells them that the run had reached its end,
        // while a run cut short keeps its remaining count.
        if (ref->m_instance.HasReachedEnd())
            ref->loopsRemaining = 0;
        FinishCutscene(ref, tell);
    }
    --m_walks;
    CompactIfIdle();
}

// Ends a cutscene whose slot is already vacated: clean-up, listeners, chained cutscene, then
// deletion. The deletion is last because both the listeners and the chain still read the object.
void CutsceneManager::FinishCutscene(CutsceneRef* cutscene, bool tell) {
    if (cutscene == nullptr)
        return;
    {
        CurrentCutscene scope(&cutscene->m_instance);
        cutscene->m_instance.Cleanup();
    }
    // Listeners may add or remove listeners when told: this cutscene's are
    // taken out first, in list order, and cleared before their call (a told
    // listener may delete itself or go on to watch another cutscene).
    Array<CutsceneListener*> finished;
    // The index does not advance after a removal, since the next listener has moved into that
    // place.
    for (uint32_t i = 0; i < m_listeners.Count();) {
        if (m_listeners[i]->watched == cutscene) {
            finished.PushBack(m_listeners[i]);
            m_listeners.RemoveAt(i);
        } else {
            ++i;
        }
    }
    for (CutsceneListener* listener : finished) {
        listener->watched = nullptr;
        if (tell)
            listener->OnCutsceneEvent(*cutscene);
    }
    // No reference outlives this one pointing at it: a chain a -> b -> a
    // ends here instead of naming freed memory.
    CutsceneRef* next = cutscene->next;
    // The link was read after the listeners ran, so a listener can still set or change what plays
    // next.
    cutscene->next = nullptr;
    for (const Entry& entry : m_entries)
        if (entry.ref != nullptr && entry.ref->next == cutscene)
            entry.ref->next = nullptr;
    // Plays the next cutscene only if it is still listed, as a listener may have stopped it. The
    // depth grows by one for each link until Tick resets it: with three slots in the list, a
    // fourth link within one tick is taken for a cycle and that cutscene is stopped instead of
    // played.
    if (next != nullptr && next != cutscene && EntryIndex(next) >= 0) {
        next->m_chainDepth = cutscene->m_chainDepth + 1;
        // A chain longer than the entries can only be a cycle of plays.
        if (next->m_chainDepth > m_entries.Count()) {
            Trace::Printf(TT_Gameplay, TL_Error, "Cutscenes: the chain after '%s' runs in a cycle; stopped",
                          cutscene->m_instance.name.CStr());
            StopCutsceneAt(uint32_t(EntryIndex(next)), false);
        } else {
            PlayCutscene(*next, false);
        }
    }
    // Cleared before the deletion, since PreviewAtTime and StateOf go by this pointer and a new
    // cutscene could get the same address.
    if (cutscene == m_debugCutscene) {
        m_debugCutscene = nullptr;
        CutsceneHelpers::Instance().debugCutscene = false;
    }
    delete cutscene;
}

// Each pass covers the entries that were listed when it began, and what they add forms the next
// pass. With four entries whose listeners play two more, the first pass takes slots 0 to 3 and the
// second 4 and 5. The raised m_walks keeps vacated slots in place, so these bounds hold.
void CutsceneManager::StopPasses(const Domain* domain, bool everyDomain, bool tell) {
    ++m_walks;
    uint32_t begin = 0;
    for (int pass = 0; begin < m_entries.Count(); ++pass) {
        const uint32_t end = m_entries.Count();
        const bool told = tell && pass < kToldStopPasses;
        for (uint32_t i = begin; i < end; ++i) {
            const Entry& entry = m_entries[i];
            if (entry.ref == nullptr || entry.state >= kStopping)
                continue;
            if (!everyDomain && entry.ref->m_instance.domain != domain)
                continue;
            // The entry reference must not be used after this call: a listener or a chain may
            // append to the list and move its storage.
            StopCutsceneAt(i, told);
        }
        begin = end;
    }
    --m_walks;
}

void CutsceneManager::StopAllCutscenes(bool tell) {
    StopPasses(nullptr, true, tell);
    m_debugCutscene = nullptr;
    EndEntityControl();
    CompactIfIdle();
}

// Domains are compared by address, so null stops the cutscenes that were adopted without a domain.
void CutsceneManager::StopAllCutscenesInDomain(const Domain* domain) {
    StopPasses(domain, false, true);
    CompactIfIdle();
}

// Fast-forwards skippable runs by stepping them in rounds, one kSkipStep each per round, so that
// overlapping cutscenes advance together. The loop ends with the first round in which nothing was
// stepped. Finished runs are only marked kStopping; called from Tick, its walk then ends them in
// the same tick, without a loop restart.
void CutsceneManager::SkipAllCutscenes() {
    ++m_walks;
    bool advanced = true;
    while (advanced) {
        advanced = false;
        for (uint32_t i = 0; i < m_entries.Count(); ++i) {
            Entry& entry = m_entries[i];
            if (entry.ref == nullptr)
                continue;
            // A skip also ends the wait for the fade, and does so for cutscenes that are not
            // skippable; those then play on normally.
            if (entry.state == kWaitingForFade)
                entry.state = kPlaying;
            if (entry.state != kPlaying)
                continue;
            Cutscene& instance = entry.ref->m_instance;
            if (instance.skippable && !instance.skipping) {
                instance.Skip();
                // The line being spoken is cut short with it.
                if (Hud* hud = Hud::GetLocal())
                    hud->SetSubtitle("", 0.0f);
            }
            if (!instance.skipping || instance.HasReachedEnd())
                continue;
            CutsceneRef* ref = entry.ref;
            {
                CurrentCutscene scope(&instance);
                instance.Update(kSkipStep);
            }
            advanced = true;
            // Entries may have been appended meanwhile: look the slot up again.
            Entry& after = m_entries[i];
            if (after.ref != ref || after.state >= kStopping)
                continue;
            // A run whose commands never finish cannot reach its end: it
            // stops once its clock passes the last start by a margin.
            const bool overran =
                instance.timeline != nullptr && instance.timeline->time > LastStartTime(instance) + kSkipOverrun;
            // With a last command starting at 12 seconds, the run is given up once its clock is
            // past 12 plus kSkipOverrun.
            if (instance.HasReachedEnd() || overran)
                after.state = kStopping;
        }
    }
    --m_walks;
    CompactIfIdle();
}

// Turns the held button into one request per press: only the change from released to pressed
// counts, and an identifier that was already accepted is refused. The skip itself waits for the
// next Tick, so it does not run in the middle of input handling.
void CutsceneManager::RequestSkip(bool pressed, int32_t identifier) {
    if (m_skipLockout != 0)
        return;
    const bool edge = pressed && !m_skipWasPressed;
    m_skipWasPressed = pressed;
    if (!edge || identifier == m_lastSkipIdentifier)
        return;
    // The identifier is used up only when something is playing. A cutscene still waiting for the
    // fade does not accept the request by itself.
    for (const Entry& entry : m_entries)
        if (entry.ref != nullptr && entry.state == kPlaying) {
            m_lastSkipIdentifier = identifier;
            m_skipRequested = true;
            return;
        }
}

// Waiting for the fade counts as playing, so callers see a cutscene as running from the moment
// PlayCutscene accepts it.
bool CutsceneManager::IsPlaying(const CutsceneRef* cutscene) const {
    const int32_t state = StateOf(cutscene);
    return state == kWaitingForFade || state == kPlaying;
}

bool CutsceneManager::AnyPlaying() const {
    for (const Entry& entry : m_entries)
        if (entry.ref != nullptr && (entry.state == kWaitingForFade || entry.state == kPlaying))
            return true;
    return false;
}

// True in exactly the two states from which PlayCutscene will start or resume.
bool CutsceneManager::IsLoaded(const CutsceneRef* cutscene) const {
    const int32_t state = StateOf(cutscene);
    return state == kLoaded || state == kPaused;
}

// Narrower than AnyPlaying: a run that has not entered cutscene mode is not reported, and the hint
// manager's query goes through here.
bool CutsceneManager::IsCutscenePlaying() const {
    for (const Entry& entry : m_entries)
        if (entry.ref != nullptr && (entry.state == kWaitingForFade || entry.state == kPlaying) &&
            entry.ref->m_instance.inCutsceneMode)
            return true;
    return false;
}

// Viewing is remembered by name and from the start of play, not its end, so resources that share a
// name share the answer. A record that Get does not return counts as not viewed.
bool CutsceneManager::HasBeenViewed(const RsRefBase& cutscene) const {
    const Cutscene* resource = NamesCutscene(cutscene) ? RsRef<Cutscene>(cutscene.Value()).Get() : nullptr;
    return resource != nullptr && m_viewed.Find(resource->name) >= 0;
}

bool CutsceneManager::AnySkippablePlaying() const {
    for (const Entry& entry : m_entries)
        if (entry.ref != nullptr && (entry.state == kWaitingForFade || entry.state == kPlaying) &&
            entry.ref->m_instance.skippable)
            return true;
    return false;
}

// Advances one playing entry. A run found at its end is restarted if loops remain; otherwise it
// gets one last update and is then stopped.
void CutsceneManager::StepPlaying(uint32_t index, float dt) {
    CutsceneRef* ref = m_entries[index].ref;
    Cutscene& instance = ref->m_instance;
    bool finished = false;
    {
        CurrentCutscene scope(&instance);
        CutsceneHelpers& helpers = CutsceneHelpers::Instance();
        if (instance.HasReachedEnd() && ref->loopsRemaining > 0) {
            --ref->loopsRemaining;
            // Raised around the clean-up and the new preparation so that cutscene mode is kept
            // from one loop to the next.
            helpers.restarting = true;
            instance.Cleanup();
            const Cutscene* resource = ref->m_record;
            // Deleted only after the clean-up, which still works on the old commands. The fresh
            // timeline is cloned from the record, whose commands have not been run.
            delete instance.timeline;
            instance.timeline =
                resource != nullptr && resource->timeline != nullptr ? resource->timeline->Clone() : nullptr;
            instance.ended = false;
            instance.PrepareRun();
            instance.Update(dt);
            helpers.restarting = false;
        } else if (instance.HasReachedEnd()) {
            instance.Update(dt);
            finished = true;
        } else {
            instance.Update(dt);
        }
    }
    // The slot is looked up again: the step may have stopped it.
    if (m_entries[index].ref != ref)
        return;
    // Runs outside the scope above, because the stop deletes the cutscene that the scope's
    // instance belongs to.
    if (finished || m_entries[index].state == kStopping)
        StopCutsceneAt(index, true);
}

namespace {
// Strength changes per second: at 2.0 a full fade-out takes half a second, and at -0.8 the way
// back takes 1.25 seconds.
constexpr float kGameFadeOutRate = 2.0f;
constexpr float kGameFadeInRate = -0.8f;
constexpr float kGameFullyFaded = 0.999f;
}  // namespace

void CutsceneManager::FadeGameWorldOut() { m_fade.rate = kGameFadeOutRate; }

// The hold applies only when the world is practically faded; from a partial fade the lifting
// starts with the next tick. A shorter hold does not cut a longer one.
void CutsceneManager::FadeGameWorldIn(float minimumHold) {
    m_fade.rate = kGameFadeInRate;
    if (m_fade.strength >= kGameFullyFaded)
        m_fade.hold = std::max(m_fade.hold, minimumHold);
}

void CutsceneManager::Tick(float dt) {
    // Taken before the skip and the walk, so the comparison near the end can tell whether a
    // skippable cutscene began playing during this tick.
    const bool skippableBefore = AnySkippablePlaying();
    if (m_skipRequested) {
        m_skipRequested = false;
        SkipAllCutscenes();
    }
    m_inTick = true;
    // The Game world's fade after this tick; it lifts unless fully faded.
    float strength = m_fade.strength;
    // While the hold lasts, the strength stands still. With a hold of 0.05, a step of 0.04 and
    // full strength, the first tick leaves 0.01 of the hold and the second applies its whole step:
    // 1 - 0.8 * 0.04 = 0.968.
    if (dt >= m_fade.hold) {
        strength = std::clamp(m_fade.strength + m_fade.rate * dt, 0.0f, 1.0f);
        m_fade.hold = 0.0f;
    } else {
        m_fade.hold -= dt;
    }
    m_fade.strength = strength;
    // The exact comparison works because the clamp above yields precisely 1 when the fade is
    // complete.
    const bool fadeLifts = strength != 1.0f;
    // Entries appended during the walk (a command playing another) are
    // walked too.
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries[i].ref == nullptr)
            continue;
        // The state is tested again right below, so a cutscene released by the fade takes its
        // first step in this same tick.
        if (m_entries[i].state == kWaitingForFade && fadeLifts)
            m_entries[i].state = kPlaying;
        if (m_entries[i].state == kPlaying)
            StepPlaying(i, dt);
        else if (m_entries[i].state == kStopping)
            StopCutsceneAt(i, true);
    }
    // Done after the walk, so these entries are finished by the next tick and not by this one.
    for (Entry& entry : m_entries)
        if (entry.state == kStopDeferred)
            entry.state = kStopping;
    m_inTick = false;
    Compact();
    // The depth limits only chains that run on within a single tick; a loop of cutscenes that
    // takes time to play is allowed to continue.
    for (Entry& entry : m_entries)
        if (entry.ref != nullptr)
            entry.ref->m_chainDepth = 0;
    if (!skippableBefore && AnySkippablePlaying())
        m_skipLockout = std::max(m_skipLockout, kReplayLockout);
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    if (!helpers.pendingTutorialCard.IsEmpty()) {
        const Name card = helpers.pendingTutorialCard;
        // Cleared before the card is shown, so a card requested while showing this one is not
        // wiped out.
        helpers.pendingTutorialCard = Name();
        if (TutorialCardManager* cards = GetLevelRules().GetTutorialCardManager())
            cards->ShowTutorialCard(card);
    }
    // The cutscenes have already been stepped by now: a pause holds back only the debug control
    // and the lockout, which is counted in ticks and not in seconds.
    if (GamePaused())
        return;
    if (m_entityControlActive)
        DriveControlledEntity();
    if (m_skipLockout > 0)
        --m_skipLockout;
}

// Moving entries would invalidate the indices of Tick, StopPasses, StopCutsceneAt and
// SkipAllCutscenes, so it waits until none of them is running; the outermost one compacts when it
// is done.
void CutsceneManager::CompactIfIdle() {
    if (!m_inTick && m_walks == 0)
        Compact();
}

// Closes the holes without changing the order: A, hole, B becomes A, B. The order has to be kept
// because the last entry is the cutscene played most recently.
void CutsceneManager::Compact() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].state != kRemoved && m_entries[i].ref != nullptr)
            m_entries[kept++] = m_entries[i];
    m_entries.Resize(kept);
}

// Reads the text twice: once into a throwaway object to learn whether it holds a cutscene at all,
// then into a record that becomes a resource row of its own. From there it follows the path of any
// other resource.
CutsceneRef* CutsceneManager::LoadFromString(const char* text) {
    if (text == nullptr)
        return nullptr;
    // Text holding no cutscene (a null value, nothing readable) builds none.
    {
        TextInputDataStream probe(text, std::char_traits<char>::length(text));
        Cutscene* read = Cutscene::Read(probe, nullptr);
        if (read == nullptr)
            return nullptr;
        delete read;
    }
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    Rs_Descriptor& type = Cutscene::StaticRsDescriptor();
    // Made by the type's manager, as the resource system destroys it.
    void* object = resources != nullptr && type.manager != nullptr ? type.manager->CreateObject(type) : nullptr;
    if (object == nullptr)
        return nullptr;
    auto* record = static_cast<Cutscene*>(object);
    TextInputDataStream stream(text, std::char_traits<char>::length(text));
    Cutscene::Read(stream, record);
    record->PostLoad();
    // Until the row exists the record has no other owner, so a failure here destroys it through
    // the type's manager; afterwards it goes away by unloading the row.
    const int32_t row = resources->AddInstance(&type, record);
    if (row < 0) {
        type.manager->DestroyObject(type, object);
        return nullptr;
    }
    const RsRefBase resource(RsRefFromRow(uint32_t(row)));
    CutsceneRef* ref = CreateCutsceneRef(resource, false);
    if (ref == nullptr) {
        resources->UnloadInstance(uint32_t(row), Cutscene::StaticRsDescriptor(), false, false, false);
        resources->MarkRowDead(uint32_t(row));
        return nullptr;
    }
    // Set only after success. If the creation fails, the destructor therefore leaves the row alone
    // and the branch above unloads it exactly once.
    ref->m_ownsResourceRow = true;
    return ref;
}

// Steps the debug cutscene forward from where it stands now: t is a distance to cover, not a
// position on the timeline. A last step of a sixtieth of a second follows even when t is zero.
void CutsceneManager::PreviewAtTime(float t) {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    helpers.previewing = true;
    const int32_t state = StateOf(m_debugCutscene);
    if (state >= 0 && state < kStopping) {
        Cutscene& instance = m_debugCutscene->m_instance;
        CurrentCutscene scope(&instance);
        // Whole steps up to t (a NaN or negative t takes none).
        float elapsed = 0.0f;
        for (; elapsed < t; elapsed += kSkipStep)
            instance.Update(kSkipStep);
        instance.Update(1.0f / 60.0f);
    }
    helpers.previewing = false;
}

void CutsceneManager::BeginEntityControl(Entity* entity) {
    // The debug control drives a Game-world entity from this machine's pad:
    // never in a game other peers share.
    if (entity == nullptr || GetCutsceneGameServices().IsMultiplayer())
        return;
    // The player's own controls see a neutral pad while the debug control
    // drives through the cutscene camera.
    if (!m_entityControlActive && m_blockedPad < 0 && GetCutsceneGameServices().ActiveCameraIsCutsceneCamera()) {
        // The slot is remembered only if the block succeeded, so EndEntityControl lifts just the
        // block made here. A second call while control is active changes the entity and leaves the
        // pad as it is.
        const int32_t slot = LocalPadSlot();
        if (BlockPadSlot(slot))
            m_blockedPad = slot;
    }
    m_entityControlActive = true;
    m_controlledEntity.Set(entity);
}

// Works whether or not control was active, which lets the destructor and StopAllCutscenes call it
// freely.
void CutsceneManager::EndEntityControl() {
    if (m_blockedPad >= 0)
        UnblockPadSlot(m_blockedPad);
    m_blockedPad = -1;
    m_entityControlActive = false;
    m_controlledEntity.Set(nullptr);
}

void CutsceneManager::DriveControlledEntity() {
    Entity* entity = m_controlledEntity.Get();
    if (entity == nullptr || entity->IsDestroyed())
        return;
    CoTransform* transform = entity->GetCoTransform();
    if (transform == nullptr)
        return;
    InputState pad;
    // Reads past the block that BeginEntityControl may have put on this very slot; a normal read
    // would see a neutral pad.
    ReadPadIgnoringBlock(pad, LocalPadSlot());
    // The free axes scale the speeds: 20^a1 * 0.1^a2 to move, 1.5^a1 *
    // 0.5^a2 to turn.
    const float move = kControlMoveSpeed * float(PowD(20.0, pad.axis1) * PowD(0.1, pad.axis2)) * kSkipStep;
    const float turn = kControlTurnSpeed * float(PowD(1.5, pad.axis1) * PowD(0.5, pad.axis2)) * kSkipStep;
    // A stick value of 127 becomes 1.0. The step is in the entity's own axes and is rotated by its
    // orientation before it is added to the position.
    const vec3 step(float(pad.stick[0][0]) / 127.0f * move, 0.0f, float(pad.stick[0][1]) / 127.0f * move);
    const quat rotation = transform->GetAbsOrientation();
    transform->SetAbsPosition(transform->GetAbsPosition() + quat::Rotate(step, rotation));
    const quat yaw = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), float(pad.stick[1][0]) / 127.0f * turn);
    transform->SetAbsOrientation(quat::Multiply(rotation, yaw));
}

// The list does not own its listeners and holds each one once. A listener is taken out when the
// cutscene it watches finishes, so it has to be added again to watch another.
void CutsceneManager::AddListener(CutsceneListener& listener) {
    if (m_listeners.Find(&listener) < 0)
        m_listeners.PushBack(&listener);
}

// A listener must leave the list before it is destroyed, since FinishCutscene reads watched
// through the stored pointer. One that is not listed is ignored.
void CutsceneManager::RemoveListener(CutsceneListener& listener) {
    const int32_t index = m_listeners.Find(&listener);
    if (index >= 0)
        m_listeners.RemoveAt(uint32_t(index));
}

// ---- Helpers and the rules' slot

void CreateCutsceneManager() {
    // Calling this again keeps the existing objects and resets only the dialogue flag. The
    // factory, when set, decides which manager type is made.
    if (g_helpers == nullptr)
        g_helpers = new (std::nothrow) CutsceneHelpers;
    if (g_helpers != nullptr)
        g_helpers->singlePlayerCutscene = false;
    if (g_manager == nullptr)
        g_manager = g_factory != nullptr ? g_factory() : new (std::nothrow) CutsceneManager;
}

void DestroyCutsceneManager() {
    // The stop tells listeners, which may ask the manager: it stays current
    // until it has stopped everything.
    if (g_manager != nullptr)
        g_manager->StopAllCutscenes(true);
    // The manager goes before the helpers because its destructor still cleans up cutscenes through
    // them.
    delete g_manager;
    g_manager = nullptr;
    delete g_helpers;
    g_helpers = nullptr;
}

// Unlike CutsceneHelpers::Instance, this answers null outside the manager's lifetime.
CutsceneHelpers* GetCutsceneHelpers() { return g_helpers; }

// Takes effect at the next CreateCutsceneManager that has no manager yet; the previous factory is
// returned so the caller can put it back.
CutsceneManagerFactory SetCutsceneManagerFactory(CutsceneManagerFactory factory) {
    const CutsceneManagerFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
YX_OPTIONAL_SEAM("SetCutsceneManagerFactory", "cutscene", g_factory != nullptr);

// The hook is read at each PlayCutscene that asks to skip the next frame; null turns that request
// into nothing.
CutsceneSkipFrameHook SetCutsceneSkipFrameHook(CutsceneSkipFrameHook hook) {
    const CutsceneSkipFrameHook previous = g_skipFrame;
    g_skipFrame = hook;
    return previous;
}
YX_SEAM("SetCutsceneSkipFrameHook", "cutscene", g_skipFrame != nullptr);

}  // namespace Yx
