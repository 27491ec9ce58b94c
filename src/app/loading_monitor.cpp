#include "app/loading_monitor.h"

#include "app/yx_app.h"

#include "core/thread.h"
#include "core/timer.h"
#include "platform/os/os_thread.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

constexpr float kDrawInterval = 0.06666667f;
constexpr const char* kLoadingMovieName = "UI/Flash/Loading/Loading";
constexpr const char* kSavingMovieName = "UI/Flash/Saving/Saving";

LoadingMonitor* g_monitor = nullptr;

FlashMovie* StandInLoadingMovie(const char* name) { return new FlashMovie(name, 1, 15.0f); }
FlashMovie* StandInScriptedMovie(uint32_t) { return new FlashMovie("ScriptedLoading", 1, 30.0f); }

// Bits 1-3 of a reference word carry no identity.
bool SameResource(TextureRef a, TextureRef b) { return (a.Value() & ~0xEu) == (b.Value() & ~0xEu); }

}  // namespace

OsCriticalSection& LoadingLock() {
    static OsCriticalSection lock;
    return lock;
}

OsCriticalSection& FlashLock() {
    static OsCriticalSection lock;
    return lock;
}

bool IsLoadingScreenVisible() { return YxApp::CloseLockHeld(); }

LoadingMonitor* LoadingMonitor::Get() { return g_monitor; }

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
    if (m_hooks.createMovie == nullptr)
        m_hooks.createMovie = &StandInLoadingMovie;
    if (m_hooks.createScriptedMovie == nullptr)
        m_hooks.createScriptedMovie = &StandInScriptedMovie;
    if (m_hooks.sleep == nullptr)
        m_hooks.sleep = &OsSleep;
    m_savingMovie = m_hooks.createMovie(kSavingMovieName);
    m_loadingMovie = m_hooks.createMovie(kLoadingMovieName);
    SetTips(nullptr, nullptr);
    m_lastTick = Now();
    if (m_hooks.startThread) {
        m_thread = new Thread(this, &LoadingMonitor::ThreadMain, "Loading Monitor Thread");
        if (m_thread != nullptr)
            m_thread->Resume();
    }
}

LoadingMonitor::~LoadingMonitor() {
    if (m_thread != nullptr) {
        OsInterlockedIncrement(&m_stopRequest);
        m_heartbeats.Release();
        m_thread->WaitForExit(-1);
        delete m_thread;
    }
    {
        OsLock lock(LoadingLock());
        if (m_requested.load() != kLoadingNone)
            YxApp::SetCloseLock(false);
    }
    delete m_scripted;
    delete m_pendingScripted;
    delete m_loadingMovie;
    delete m_savingMovie;
}

uint64_t LoadingMonitor::Now() const {
    return m_hooks.cycleCounter != nullptr ? m_hooks.cycleCounter() : TimerClock::System().cycleCounter();
}

double LoadingMonitor::Seconds(uint64_t cycles) const {
    return double(cycles) * (m_hooks.secondsPerCycle > 0.0 ? m_hooks.secondsPerCycle : SecondsPerCycle());
}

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
        if (m_loadingMovie != nullptr) {
            m_loadingMovie->SetLayer(kLoadingMovieLayer);
            m_loadingMovie->SetActive(true);
            m_loadingMovie->Advance(1.0f / 15.0f);
            m_loadingMovie->SetVisible(false);
            m_loadingMovie->Advance(1.0f / 15.0f);
        }
        if (m_savingMovie != nullptr) {
            m_savingMovie->SetLayer(kSavingMovieLayer);
            m_savingMovie->SetActive(true);
            m_savingMovie->SetVisible(false);
        }
    }
    m_activated.store(true);
    Heartbeat();
}

void LoadingMonitor::Heartbeat() {
    m_heartbeats.Release();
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
    SetBackgroundTexture(texture.IsValid() ? texture : m_hooks.blackTexture);
    SetTips(generalTips, specificTips);
    m_showTip = showTip;
    m_held = held;
    SetRequested(kLoadingScreen, true);
    m_heartbeats.Release();
    return true;
}

bool LoadingMonitor::Stop() {
    OsLock lock(LoadingLock());
    if (!IsHeld())
        return false;
    SetRequested(kLoadingNone, false);
    m_heartbeats.Release();
    return true;
}

bool LoadingMonitor::StartMovieScreen(uint32_t movieRef) {
    OsLock lock(LoadingLock());
    if (RequestedState() == kLoadingScripted)
        return false;
    m_requested.store(kLoadingScripted, std::memory_order_relaxed);
    m_scriptedMovieRef = movieRef;
    FlashMovie* movie = m_hooks.createScriptedMovie(movieRef);
    if (movie != nullptr) {
        {
            OsLock flash(FlashLock());
            movie->SetLayer(kScriptedLoadingLayer);
            movie->SetVisible(true);
            movie->SetActive(true);
            movie->Advance(1.0f / 30.0f);
        }
        PushTips(movie);
        OsLock flash(FlashLock());
        movie->Advance(1.0f / 30.0f);
    }
    // A movie the thread never took over (the screen was stopped first) is
    // replaced, not leaked.
    delete m_pendingScripted;
    m_pendingScripted = movie;
    m_heartbeats.Release();
    YxApp::SetCloseLock(true);
    return true;
}

bool LoadingMonitor::IsHeld() const {
    OsLock lock(LoadingLock());
    const int32_t state = RequestedState();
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
    OsLock flash(FlashLock());
    if (m_loadingMovie != nullptr)
        m_loadingMovie->ReplaceImage("LoadingTexture", texture.Value());
}

void LoadingMonitor::SetTips(const Array<Name>* generalTips, const Array<Name>* specificTips) {
    OsLock lock(LoadingLock());
    if (generalTips != nullptr)
        m_generalTips = *generalTips;
    if (specificTips != nullptr)
        m_specificTips = *specificTips;
    if (m_generalTips.IsEmpty() && m_specificTips.IsEmpty()) {
        m_generalTips.PushBack(Name::Intern("LTIP001TEXT"));
        m_generalTips.PushBack(Name::Intern("LTIP002TEXT"));
    }
}

Array<Name> LoadingMonitor::GeneralTips() const {
    OsLock lock(LoadingLock());
    return m_generalTips;
}

Array<Name> LoadingMonitor::SpecificTips() const {
    OsLock lock(LoadingLock());
    return m_specificTips;
}

void LoadingMonitor::PushTips(FlashMovie* movie) {
    if (movie == nullptr)
        return;
    OsLock lock(LoadingLock());
    const struct {
        const char* variable;
        const Array<Name>& tips;
    } lists[] = {{"GeneralTips", m_generalTips}, {"SpecificTips", m_specificTips}};
    for (const auto& list : lists) {
        for (uint32_t i = 0; i < list.tips.Count(); ++i) {
            OsLock flash(FlashLock());
            movie->SetArrayElement(list.variable, i, list.tips[i].CStr());
        }
        OsLock flash(FlashLock());
        movie->TruncateArray(list.variable, list.tips.Count());
    }
    OsLock flash(FlashLock());
    movie->SetBool("RefreshTips", true);
}

int32_t LoadingMonitor::ThreadMain() {
    while (OsInterlockedCompareExchange(&m_stopRequest, 0, 0) == 0)
        RunIteration();
    return 0;
}

void LoadingMonitor::EnterLoadingScreen() {
    if (m_loadingMovie != nullptr) {
        {
            OsLock flash(FlashLock());
            m_loadingMovie->SetVisible(true);
            m_loadingMovie->SetBool("bShowTip", m_showTip);
            m_loadingMovie->SetNumber("iFramesSinceStarted", 0);
            m_loadingMovie->SetBool("bShowBG", m_background.IsValid());
        }
        PushTips(m_loadingMovie);
        OsLock flash(FlashLock());
        m_loadingMovie->Advance(1.0f / 15.0f);
    }
    m_heartbeatCount = 0;
    m_lastTick = Now();
}

void LoadingMonitor::RunIteration() {
    {
        OsLock lock(LoadingLock());
        const int32_t requested = RequestedState();
        if (requested != m_applied) {
            if (m_applied == kLoadingScreen && m_loadingMovie != nullptr) {
                OsLock flash(FlashLock());
                m_loadingMovie->SetVisible(false);
            } else if (m_applied == kLoadingScripted) {
                delete m_scripted;
                m_scripted = nullptr;
                m_scriptedMovieRef = kRsNullRef;
            }
            if (requested == kLoadingScreen) {
                EnterLoadingScreen();
            } else if (requested == kLoadingScripted) {
                FlashMovie* taken = m_pendingScripted;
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
        if (!beat && IsActivated() && fadedOut) {
            OsLock lock(LoadingLock());
            if (RequestedState() == kLoadingNone) {
                m_held = false;
                m_showTip = false;
                SetRequested(kLoadingScreen, true);
            }
        }
    } else {
        DrawStep();
    }
    SavingStep();
}

void LoadingMonitor::DrawStep() {
    const uint64_t start = Now();
    FlashMovie* main = m_scripted != nullptr ? m_scripted : m_loadingMovie;
    FlashSnapshot mainShot;
    FlashSnapshot savingShot;
    bool haveMain = false;
    {
        OsLock flash(FlashLock());
        if (main != nullptr) {
            main->Advance(kDrawInterval);
            mainShot = main->TakeSnapshot();
            haveMain = true;
        }
        if (m_savingMovie != nullptr) {
            m_savingMovie->Advance(kDrawInterval);
            savingShot = m_savingMovie->TakeSnapshot();
        }
    }
    if (haveMain && m_hooks.present != nullptr && RequestedState() != kLoadingNone)
        m_hooks.present(mainShot, m_savingMovie != nullptr ? &savingShot : nullptr);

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

    const double remaining = double(kDrawInterval) - Seconds(Now() - start);
    const int64_t sleepMs = remaining > 0.0 ? int64_t(remaining * 1000.0) - 1 : 0;
    m_hooks.sleep(uint32_t(sleepMs > 1 ? sleepMs : 1));

    if (!m_heartbeats.Wait(0)) {
        if (Seconds(Now() - m_lastTick) > 0.2)
            m_heartbeatCount = 0;
        return;
    }
    ++m_heartbeatCount;
    while (m_heartbeats.Wait(0))
        ++m_heartbeatCount;
    {
        OsLock lock(LoadingLock());
        if (RequestedState() == kLoadingScreen && m_heartbeatCount > 4 && !m_held)
            SetRequested(kLoadingNone, false);
    }
    m_lastTick = Now();
}

void LoadingMonitor::SetSaving(bool saving) {
    OsLock lock(m_savingLock);
    if (!saving) {
        m_saving = false;
        return;
    }
    if (m_savingMovie != nullptr) {
        OsLock flash(FlashLock());
        m_savingMovie->SetVisible(true);
        m_savingMovie->GotoFrame(0);
        m_savingMovie->Play(false);
    }
    if (m_savingShown == 0) {
        m_savingShown = 1;
        m_savingClock = 0;
    }
    m_saving = true;
}

void LoadingMonitor::SavingStep() {
    if (!m_savingLock.TryEnter())
        return;
    m_savingClock += kSavingStep;
    const uint32_t before = m_savingShown;
    if (before != 0)
        m_savingShown += kSavingStep;
    const uint32_t after = m_savingShown;
    if (!m_saving && after != 0) {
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
