/*
 * Runs a small state machine shared by the main thread and a drawing thread. Callers change the
 * requested state under LoadingLock(), and RunIteration compares it with m_applied, switches
 * movies and then either waits for a heartbeat or draws one frame. The heartbeat semaphore both
 * wakes the idle thread and counts main-thread frames, which is how an unheld loading screen ends.
 * Activate has to run before Start is accepted. The saving indicator is timed beside this under
 * its own lock and drawn in the same pass.
 */
#include "app/loading_monitor.h"

#include "app/yx_app.h"

#include "core/thread.h"
#include "core/timer.h"
#include "platform/os/os_thread.h"
#include "render/device/device_ownership.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

// Both the time a movie advances per drawn frame and the time budget of that frame, a fifteenth of
// a second.
constexpr float kDrawInterval = 0.06666667f;
constexpr float kScriptedStep = 1.0f / 30.0f;
constexpr const char* kLoadingMovieName = "UI/Flash/Loading/Loading";
constexpr const char* kSavingMovieName = "UI/Flash/Saving/Saving";
// Texture priority classes of the movies: the loading and saving movies
// wait in the background, a scripted one is wanted at once.
constexpr int32_t kMovieTextureClass = 1;
constexpr int32_t kScriptedTextureClass = 3;

LoadingMonitor* g_monitor = nullptr;

// The loading movies' variables, interned once.
struct MonitorNames {
    Name showTip = Name::Intern("bShowTip");
    Name framesSinceStarted = Name::Intern("iFramesSinceStarted");
    Name showBackground = Name::Intern("bShowBG");
    Name refreshTips = Name::Intern("RefreshTips");
    Name generalTips = Name::Intern("GeneralTips");
    Name specificTips = Name::Intern("SpecificTips");
};

// A function-local static, so the names are interned at first use and not during static
// initialisation.
const MonitorNames& MonitorVariables() {
    static const MonitorNames names;
    return names;
}

FlashMovieInstance* CreateMonitorMovie(DUIMovieRef ref, int32_t textureClass) {
    FlashManager* flash = FlashManager::Get();
    return flash != nullptr ? flash->CreateMovie(ref, textureClass, true) : nullptr;
}

// Loads movie on layer, marked for the frame's update group; null (the
// movie deleted) when it does not load.
FlashMovieInstance* LoadMonitorMovie(FlashMovieInstance* movie, DUIMovieRef ref, bool loadFlag, int32_t layer) {
    FlashManager* flash = FlashManager::Get();
    // Without a manager the movie comes back unchanged; a failed load is what turns it into null,
    // so callers must store the result.
    if (flash == nullptr || movie == nullptr)
        return movie;
    movie = flash->LoadMovie(loadFlag, layer, movie, ref);
    if (movie != nullptr)
        movie->updateGroup = kFlashGroupFrame;
    return movie;
}

// Bits 1-3 of a reference word carry no identity.
bool SameResource(TextureRef a, TextureRef b) { return (a.Value() & ~0xEu) == (b.Value() & ~0xEu); }

}  // namespace

OsCriticalSection& LoadingLock() {
    static OsCriticalSection lock;
    return lock;
}

bool IsLoadingScreenVisible() { return YxApp::CloseLockHeld(); }

LoadingMonitor* LoadingMonitor::Get() { return g_monitor; }

// When a monitor already exists, the hooks passed here are ignored.
LoadingMonitor* LoadingMonitor::Create(const Hooks& hooks) {
    if (g_monitor == nullptr)
        g_monitor = new LoadingMonitor(hooks);
    return g_monitor;
}

void LoadingMonitor::Destroy() {
    delete g_monitor;
    g_monitor = nullptr;
}

LoadingMonitor::LoadingMonitor(const Hooks& hooks) : m_hooks(hooks) {
    if (m_hooks.sleep == nullptr)
        m_hooks.sleep = &OsSleep;
    m_savingRef = DUIMovieRef::Resolve(kSavingMovieName);
    m_loadingRef = DUIMovieRef::Resolve(kLoadingMovieName);
    m_savingMovie = CreateMonitorMovie(m_savingRef, kMovieTextureClass);
    m_loadingMovie = CreateMonitorMovie(m_loadingRef, kMovieTextureClass);
    // With both lists null this just puts in the two built-in tips, so the lists do not start
    // empty.
    SetTips(nullptr, nullptr);
    m_lastTick = Now();
    // The thread starts last because its first pass already reads the hooks, the movies and
    // m_lastTick.
    if (m_hooks.startThread) {
        m_thread = new Thread(this, &LoadingMonitor::ThreadMain, "Loading Monitor Thread", kDeviceThreadStackSize);
        if (m_thread != nullptr)
            m_thread->Resume();
    }
}

LoadingMonitor::~LoadingMonitor() {
    if (m_thread != nullptr) {
        // The stop request comes before the wake-up. In the other order the thread could use up
        // the beat, still find no request and wait another full idleWaitMs.
        OsInterlockedIncrement(&m_stopRequest);
        m_heartbeats.Release();
        // The thread advances and captures the movies, so it has to be gone before they are
        // released below.
        m_thread->WaitForExit(-1);
        delete m_thread;
    }
    {
        // The close lock belongs to YxApp and outlives the monitor, so a screen still requested
        // must give it back here.
        OsLock lock(LoadingLock());
        if (m_requested.load() != kLoadingNone)
            YxApp::SetCloseLock(false);
    }
    Release(m_scripted);
    Release(m_pendingScripted);
    Release(m_loadingMovie);
    Release(m_savingMovie);
}

// Clears the caller's pointer even without a Flash manager, so a released movie cannot be used or
// released twice through it.
void LoadingMonitor::Release(FlashMovieInstance*& movie) {
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(movie, true);
    movie = nullptr;
}

uint64_t LoadingMonitor::Now() const {
    return m_hooks.cycleCounter != nullptr ? m_hooks.cycleCounter() : TimerClock::System().cycleCounter();
}

double LoadingMonitor::Seconds(uint64_t cycles) const {
    return double(cycles) * (m_hooks.secondsPerCycle > 0.0 ? m_hooks.secondsPerCycle : SecondsPerCycle());
}

// Keeps the state and the close lock in step; callers hold LoadingLock(). The store can be relaxed
// because that lock, not the atomic, orders the tips and flags that go with the state.
void LoadingMonitor::SetRequested(int32_t state, bool visible) {
    m_requested.store(state, std::memory_order_relaxed);
    YxApp::SetCloseLock(visible);
}

void LoadingMonitor::Activate() {
    OsLock lock(LoadingLock());
    if (m_activated.load())
        return;
    {
        OsLock flash(FlashLock());
        m_loadingMovie = LoadMonitorMovie(m_loadingMovie, m_loadingRef, true, kLoadingMovieLayer);
        if (m_loadingMovie != nullptr) {
            m_loadingMovie->Advance(kDrawInterval);
            m_loadingMovie->SetVisible(false);
            m_loadingMovie->Advance(kDrawInterval);
        }
        m_savingMovie = LoadMonitorMovie(m_savingMovie, m_savingRef, false, kSavingMovieLayer);
        if (m_savingMovie != nullptr)
            m_savingMovie->SetVisible(false);
    }
    // Set once both movies are loaded and with LoadingLock() still held, so a Start that sees the
    // flag under the lock finds them ready. Heartbeat may take the same lock again because it is
    // re-entrant.
    m_activated.store(true);
    Heartbeat();
}

void LoadingMonitor::Heartbeat() {
    m_heartbeats.Release();
    // Tested first without the lock, so the usual per-frame call does not wait for the drawing
    // thread. The test is repeated under the lock because a screen may have been requested in
    // between.
    if (!m_resetBackgroundWhenIdle.load() || RequestedState() != kLoadingNone || !IsActivated())
        return;
    OsLock lock(LoadingLock());
    if (m_resetBackgroundWhenIdle.load() && RequestedState() == kLoadingNone && IsActivated())
        SetBackgroundTexture(m_hooks.blackTexture);
}

bool LoadingMonitor::Start(TextureRef texture, bool showTip, const Array<Name>* generalTips,
                           const Array<Name>* specificTips, bool held) {
    OsLock lock(LoadingLock());
    if (RequestedState() != kLoadingNone || !IsActivated())
        return false;
    // Picture, tips and flags are stored before the request, all in one locked step, because
    // EnterLoadingScreen reads them when the thread sees the new state.
    SetBackgroundTexture(texture.IsValid() ? texture : m_hooks.blackTexture);
    SetTips(generalTips, specificTips);
    m_showTip = showTip;
    m_held = held;
    SetRequested(kLoadingScreen, true);
    // Wakes an idle thread, which could otherwise stay in its wait for up to idleWaitMs before
    // showing the screen.
    m_heartbeats.Release();
    return true;
}

bool LoadingMonitor::Stop() {
    OsLock lock(LoadingLock());
    if (!IsHeld())
        return false;
    // Only the request changes here. The thread hides the loading movie or releases the scripted
    // one at its next pass, so the movie may still exist when this returns.
    SetRequested(kLoadingNone, false);
    m_heartbeats.Release();
    return true;
}

bool LoadingMonitor::StartMovieScreen(uint32_t movieRef) {
    OsLock lock(LoadingLock());
    // An ordinary loading screen is replaced by the scripted one; only a second scripted request
    // is refused.
    if (RequestedState() == kLoadingScripted)
        return false;
    // LoadingLock() is held to the end, so the thread's switch cannot take the movie over until it
    // is loaded and stored in m_pendingScripted.
    m_requested.store(kLoadingScripted, std::memory_order_relaxed);
    m_scriptedMovieRef = movieRef;
    const DUIMovieRef ref(movieRef);
    FlashMovieInstance* movie = CreateMonitorMovie(ref, kScriptedTextureClass);
    if (movie != nullptr) {
        {
            OsLock flash(FlashLock());
            movie = LoadMonitorMovie(movie, ref, true, kScriptedLoadingLayer);
            if (movie != nullptr) {
                movie->SetVisible(true);
                movie->Advance(kScriptedStep);
            }
        }
        if (movie != nullptr) {
            PushTips(movie);
            movie->Advance(kScriptedStep);
        }
    }
    // A movie the thread never took over (the screen was stopped first) is
    // replaced, not leaked.
    Release(m_pendingScripted);
    m_pendingScripted = movie;
    m_heartbeats.Release();
    YxApp::SetCloseLock(true);
    return true;
}

bool LoadingMonitor::IsHeld() const {
    OsLock lock(LoadingLock());
    const int32_t state = RequestedState();
    // A scripted screen counts as held whatever m_held says, which lets Stop end it.
    return state == kLoadingScripted || (state == kLoadingScreen && m_held);
}

void LoadingMonitor::SetHeld(bool held) {
    OsLock lock(LoadingLock());
    m_held = held;
}

void LoadingMonitor::SetResetBackgroundWhenIdle(bool reset) { m_resetBackgroundWhenIdle.store(reset); }

TextureRef LoadingMonitor::BackgroundTexture() const {
    OsLock lock(LoadingLock());
    return m_background;
}

void LoadingMonitor::SetBackgroundTexture(TextureRef texture) {
    OsLock lock(LoadingLock());
    if (SameResource(texture, m_background))
        return;
    m_background = texture;
    // Shown on the movie's "LoadingTexture" image once movies take
    // replacement images; the movie reads bShowBG meanwhile.
}

void LoadingMonitor::SetTips(const Array<Name>* generalTips, const Array<Name>* specificTips) {
    OsLock lock(LoadingLock());
    if (generalTips != nullptr)
        m_generalTips = *generalTips;
    if (specificTips != nullptr)
        m_specificTips = *specificTips;
    // A null list keeps the old tips, while an empty one clears them. The built-in tips come in
    // only when both lists end up empty, so one filled list is enough to keep them out.
    if (m_generalTips.IsEmpty() && m_specificTips.IsEmpty()) {
        m_generalTips.PushBack(Name::Intern("LTIP001TEXT"));
        m_generalTips.PushBack(Name::Intern("LTIP002TEXT"));
    }
}

Array<Name> LoadingMonitor::GeneralTips() const {
    OsLock lock(LoadingLock());
    // Returned by value while the lock is held, so the caller can read it without the lock.
    return m_generalTips;
}

Array<Name> LoadingMonitor::SpecificTips() const {
    OsLock lock(LoadingLock());
    return m_specificTips;
}

void LoadingMonitor::PushTips(FlashMovieInstance* movie) {
    if (movie == nullptr)
        return;
    OsLock lock(LoadingLock());
    const struct {
        const Name& variable;
        const Array<Name>& tips;
    } lists[] = {{MonitorVariables().generalTips, m_generalTips}, {MonitorVariables().specificTips, m_specificTips}};
    // If five tips were written before and there are two now, elements 0 and 1 are overwritten and
    // the length of 2 then drops the other three. FlashLock() is taken for each element, so other
    // users of the movies get a turn in between.
    for (const auto& list : lists) {
        for (uint32_t i = 0; i < list.tips.Count(); ++i) {
            OsLock flash(FlashLock());
            if (FlashVarHandle* handle = movie->GetVar(list.variable))
                handle->SetString(list.tips[i].CStr(), int32_t(i));
        }
        // An earlier, longer list leaves no stale tips behind.
        OsLock flash(FlashLock());
        if (FlashVarHandle* handle = movie->GetVar(list.variable))
            handle->SetArrayLength(list.tips.Count());
    }
    // Set last, when both lists are complete.
    movie->SetBool(MonitorVariables().refreshTips, true);
}

int32_t LoadingMonitor::ThreadMain() {
    // Exchanging 0 for 0 changes nothing, so this is an interlocked read of the stop request.
    while (OsInterlockedCompareExchange(&m_stopRequest, 0, 0) == 0)
        RunIteration();
    return 0;
}

// Called by RunIteration with LoadingLock() held, so the picture, the tips and the flags belong to
// the same request.
void LoadingMonitor::EnterLoadingScreen() {
    if (m_loadingMovie != nullptr) {
        {
            OsLock flash(FlashLock());
            m_loadingMovie->SetVisible(true);
            m_loadingMovie->SetBool(MonitorVariables().showTip, m_showTip);
            m_loadingMovie->SetNumber(MonitorVariables().framesSinceStarted, 0.0f);
            // Only a picture of its own is shown: the black stand-in adds
            // nothing to a screen over a faded-out frame, and one that
            // outlasts a slow start would black out the world's frames.
            m_loadingMovie->SetBool(MonitorVariables().showBackground,
                                    m_background.IsValid() && !SameResource(m_background, m_hooks.blackTexture));
        }
        PushTips(m_loadingMovie);
        m_loadingMovie->Advance(kDrawInterval);
    }
    // A count left over from an earlier screen must not end this one.
    m_heartbeatCount = 0;
    m_lastTick = Now();
}

void LoadingMonitor::RunIteration() {
    {
        OsLock lock(LoadingLock());
        const int32_t requested = RequestedState();
        // The old state is left first and the new one entered second. Going from the loading
        // screen to a scripted one hides the loading movie and then takes over the pending movie.
        if (requested != m_applied) {
            if (m_applied == kLoadingScreen && m_loadingMovie != nullptr) {
                OsLock flash(FlashLock());
                m_loadingMovie->SetVisible(false);
            } else if (m_applied == kLoadingScripted) {
                Release(m_scripted);
                m_scriptedMovieRef = kRsNullRef;
            }
            if (requested == kLoadingScreen) {
                EnterLoadingScreen();
            } else if (requested == kLoadingScripted) {
                // Leaving the scripted state has released m_scripted, so it is null here, and the
                // swap hands over the movie and empties the pending slot.
                FlashMovieInstance* taken = m_pendingScripted;
                m_pendingScripted = m_scripted;
                m_scripted = taken;
                m_lastTick = Now();
            }
            m_applied = requested;
        }
    }
    if (RequestedState() == kLoadingNone) {
        const bool beat = m_heartbeats.Wait(m_hooks.idleWaitMs);
        const bool fadedOut = m_hooks.fadeLevel != nullptr && m_hooks.fadeLevel() == 1.0f;
        // The thread starts a screen by itself when a whole wait, 1980 ms by default, brought no
        // heartbeat and the fade is exactly 1.0. Silence alone is not enough, since the last world
        // frame would still be on display.
        if (!beat && IsActivated() && fadedOut) {
            OsLock lock(LoadingLock());
            // The wait ran without the lock, so a Start may have come in; its tips and held flag
            // must not be overwritten. Clearing m_held lets returning heartbeats end this screen.
            if (RequestedState() == kLoadingNone) {
                m_held = false;
                m_showTip = false;
                SetRequested(kLoadingScreen, true);
            }
        }
    } else {
        DrawStep();
    }
    // Runs once per pass in either state, so the indicator's time advances with passes and not
    // with the clock.
    SavingStep();
}

void LoadingMonitor::DrawStep() {
    const uint64_t start = Now();
    // The loading movie takes the place of a scripted movie that could not be loaded.
    FlashMovieInstance* main = m_scripted != nullptr ? m_scripted : m_loadingMovie;
    uint32_t displayed = 0;
    bool captured = false;
    FlashRenderSnapshot* snapshot = nullptr;
    {
        // Advancing and capturing share one lock, so the snapshot shows both movies at the same
        // step. Presenting happens after the lock is released and does not hold up other users of
        // the movies.
        OsLock flash(FlashLock());
        FlashMovieInstance* movies[2];
        uint32_t count = 0;
        for (FlashMovieInstance* movie : {main, m_savingMovie}) {
            if (movie != nullptr) {
                movie->Advance(kDrawInterval);
                movies[count++] = movie;
            }
        }
        FlashManager* manager = FlashManager::Get();
        if (manager != nullptr && manager->KitReady()) {
            snapshot = manager->CaptureSnapshot(count, movies, &displayed);
            captured = true;
        }
    }
    // The state is read again so that a frame captured before a Stop is dropped instead of drawn
    // over the game.
    if (captured && m_hooks.present != nullptr && RequestedState() != kLoadingNone)
        m_hooks.present(snapshot, displayed);
    // Released whether or not it was presented.
    if (snapshot != nullptr)
        snapshot->Release();

    // A scripted movie ends its screen by hiding itself. FlashLock() is released before
    // LoadingLock() is taken, because the order is loading lock first and the reverse could
    // deadlock.
    if (m_scripted != nullptr) {
        bool ended = false;
        {
            OsLock flash(FlashLock());
            ended = !m_scripted->IsVisible();
        }
        OsLock lock(LoadingLock());
        if (ended && RequestedState() == kLoadingScripted) {
            SetRequested(kLoadingNone, false);
            m_lastTick = Now();
            return;
        }
    }

    // Sleeps for the rest of the frame less a millisecond. A frame that took 20 ms leaves 46.67
    // ms, cut to 46, so the sleep is 45 ms. A frame over budget still sleeps 1 ms.
    const double remaining = double(kDrawInterval) - Seconds(Now() - start);
    const int64_t sleepMs = remaining > 0.0 ? int64_t(remaining * 1000.0) - 1 : 0;
    m_hooks.sleep(uint32_t(sleepMs > 1 ? sleepMs : 1));

    // Polls without waiting. After more than 0.2 s since the last beat the count starts over, so
    // scattered beats from a stalling main thread do not add up.
    if (!m_heartbeats.Wait(0)) {
        if (Seconds(Now() - m_lastTick) > 0.2)
            m_heartbeatCount = 0;
        return;
    }
    ++m_heartbeatCount;
    // Drains the semaphore so that each main-thread frame since the last pass counts. At 60 beats
    // a second a pass finds about four, and the second pass gets beyond the limit below.
    while (m_heartbeats.Wait(0))
        ++m_heartbeatCount;
    {
        OsLock lock(LoadingLock());
        // Five beats end the screen, unless it is held or scripted. The test is under the lock, so
        // a Start or StartMovieScreen that came in meanwhile is respected.
        if (RequestedState() == kLoadingScreen && m_heartbeatCount > 4 && !m_held)
            SetRequested(kLoadingNone, false);
    }
    m_lastTick = Now();
}

void LoadingMonitor::SetSaving(bool saving) {
    OsLock lock(m_savingLock);
    // Ending a save only clears the flag; SavingStep decides when the indicator is hidden, so that
    // a quick save does not just flash by.
    if (!saving) {
        m_saving = false;
        return;
    }
    if (m_savingMovie != nullptr) {
        OsLock flash(FlashLock());
        m_savingMovie->SetVisible(true);
        m_savingMovie->GotoFrame(0);
        m_savingMovie->SetPlaying(false);
    }
    // Zero means hidden, so the time starts at 1. A second save while the indicator is up keeps
    // the running time.
    if (m_savingShown == 0) {
        m_savingShown = 1;
        m_savingClock = 0;
    }
    m_saving = true;
}

void LoadingMonitor::SavingStep() {
    // The drawing thread does not wait for a caller inside SetSaving; it skips the step, and the
    // shown time stands still for that pass.
    if (!m_savingLock.TryEnter())
        return;
    m_savingClock += kSavingStep;
    const uint32_t before = m_savingShown;
    if (before != 0)
        m_savingShown += kSavingStep;
    const uint32_t after = m_savingShown;
    if (!m_saving && after != 0) {
        // Once saving is over, the indicator goes at the next of these marks. Shown time runs 1,
        // 17, 33 and so on, so a short save hides it at 1009, one ending after that at 3105, and
        // one ending later still at 3201 or the first pass beyond it.
        const bool crossed = (before < 1000 && after >= 1000) || (before < 3100 && after >= 3100) || after >= 3200;
        if (crossed) {
            if (m_savingMovie != nullptr) {
                OsLock flash(FlashLock());
                m_savingMovie->SetVisible(false);
            }
            m_savingShown = 0;
        }
    }
    m_savingLock.Leave();
}

}  // namespace Yx
