#include "cutscene/cutscene_manager.h"

#include <new>

#include "core/seam_registry.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CutsceneRef, RTTIObject)

namespace {

CutsceneManager* g_manager = nullptr;
CutsceneHelpers* g_helpers = nullptr;
CutsceneManagerFactory g_factory = nullptr;
// Stopping every cutscene tries this often before it finishes the rest
// without telling anyone (a listener may start another as one ends).
constexpr int kStopPasses = 3;

}  // namespace

// ---- CutsceneManager

CutsceneManager::~CutsceneManager() {
    for (CutsceneListener* listener : m_listeners)
        listener->watched = nullptr;
    m_listeners.Clear();
    for (CutsceneRef* cutscene : m_cutscenes)
        delete cutscene;
    m_cutscenes.Clear();
}

CutsceneManager* CutsceneManager::Get() { return g_manager; }

CutsceneRef* CutsceneManager::CreateCutsceneRef(const RsRefBase& cutscene) {
    auto* ref = new CutsceneRef(cutscene);
    if (ref != nullptr && m_cutscenes.PushBack(ref) < 0) {
        delete ref;
        ref = nullptr;
    }
    return ref;
}

bool CutsceneManager::PlayCutscene(CutsceneRef& cutscene, int64_t gameTick) {
    cutscene.SetStartMark(gameTick);
    return false;
}

void CutsceneManager::FinishCutscene(CutsceneRef* cutscene, bool tell) {
    if (cutscene == nullptr)
        return;
    // Listeners may add or remove listeners when told: take the list's
    // watchers of this cutscene out first.
    Array<CutsceneListener*> finished;
    for (uint32_t i = 0; i < m_listeners.Count();) {
        if (m_listeners[i]->watched == cutscene) {
            finished.PushBack(m_listeners[i]);
            m_listeners.RemoveAt(i);
        } else {
            ++i;
        }
    }
    // Cleared before the call: a told listener may delete itself, or go on to
    // watch another cutscene, and is not touched after its callback.
    for (CutsceneListener* listener : finished) {
        listener->watched = nullptr;
        if (tell)
            listener->OnCutsceneFinished(*cutscene);
    }
    const int32_t index = m_cutscenes.Find(cutscene);
    if (index >= 0) {
        m_cutscenes.RemoveAt(uint32_t(index));
        delete cutscene;
    }
}

void CutsceneManager::StopAllCutscenes(bool tell) {
    // Each pass finishes the cutscenes there at its start; a told listener
    // may start others, which the next pass takes.
    for (int pass = 0; pass < kStopPasses && !m_cutscenes.IsEmpty(); ++pass) {
        const Array<CutsceneRef*> running = m_cutscenes;
        for (CutsceneRef* cutscene : running)
            if (m_cutscenes.Find(cutscene) >= 0)
                FinishCutscene(cutscene, tell);
    }
    while (!m_cutscenes.IsEmpty())
        FinishCutscene(m_cutscenes.Back(), false);
}

void CutsceneManager::StopCutsceneAt(uint32_t index, bool notify) {
    if (index < m_cutscenes.Count())
        FinishCutscene(m_cutscenes[index], notify);
}

void CutsceneManager::AddListener(CutsceneListener& listener) {
    if (m_listeners.Find(&listener) < 0)
        m_listeners.PushBack(&listener);
}

void CutsceneManager::RemoveListener(CutsceneListener& listener) {
    const int32_t index = m_listeners.Find(&listener);
    if (index >= 0)
        m_listeners.RemoveAt(uint32_t(index));
}

// ---- Helpers and the rules' slot

void CreateCutsceneManager() {
    if (g_manager == nullptr)
        g_manager = g_factory != nullptr ? g_factory() : new (std::nothrow) CutsceneManager;
    if (g_helpers == nullptr)
        g_helpers = new (std::nothrow) CutsceneHelpers;
}

void DestroyCutsceneManager() {
    if (g_manager != nullptr)
        g_manager->StopAllCutscenes(false);
    delete g_manager;
    g_manager = nullptr;
    delete g_helpers;
    g_helpers = nullptr;
}

CutsceneHelpers* GetCutsceneHelpers() { return g_helpers; }

CutsceneManagerFactory SetCutsceneManagerFactory(CutsceneManagerFactory factory) {
    const CutsceneManagerFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
YX_OPTIONAL_SEAM("SetCutsceneManagerFactory", "cutscene", g_factory != nullptr);

}  // namespace Yx
