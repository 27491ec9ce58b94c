/*
 * Steps a list of hints and picks the one to show. Update runs the display timer, then the
 * countdowns and condition tests, and takes the first enabled hint that is ready or requested. The
 * script operations only set flags, which the next Update acts on.
 */
#include "world/hint_manager.h"

#include "core/seam_registry.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "profile/data/game_options.h"
#include "ui/flash/local_game_options.h"
#include "ui/hud.h"

namespace Yx {

namespace {

HintManager::CutscenePlayingQuery g_cutscenePlaying = nullptr;

bool CutscenePlaying() { return g_cutscenePlaying != nullptr && g_cutscenePlaying(); }

}  // namespace

HintManager::CutscenePlayingQuery HintManager::SetCutscenePlayingQuery(CutscenePlayingQuery query) {
    const CutscenePlayingQuery previous = g_cutscenePlaying;
    g_cutscenePlaying = query;
    return previous;
}
YX_SEAM("HintManager::SetCutscenePlayingQuery", "world", g_cutscenePlaying != nullptr);

HintManager::~HintManager() {
    for (Hint* hint : m_hints)
        delete hint;
}

bool HintManager::AddHint(const Name& name, Hint* hint) {
    if (hint == nullptr)
        return false;
    // The manager owns hint from the call on, so a refused one is deleted here and the caller must
    // not use it again.
    if (name.IsEmpty() || m_byName.Contains(name) || m_hints.PushBack(hint) < 0) {
        delete hint;
        return false;
    }
    m_byName.Set(name, hint);
    return true;
}

Hint* HintManager::Find(const Name& name) const {
    Hint* const* hint = m_byName.Find(name);
    return hint != nullptr ? *hint : nullptr;
}

void HintManager::Update(float dt) {
    // While disabled the clock stands still too, so a shown hint keeps its remaining time.
    if (!enabled)
        return;
    m_clock += dt;
    if (m_current != nullptr) {
        m_timer -= dt;
        if (m_timer < 0.0f)
            m_current = nullptr;
    }
    // The display timer above still runs during a cutscene; countdowns and requests wait until it
    // ends.
    if (CutscenePlaying())
        return;
    Hint* candidate = nullptr;
    for (Hint* hint : m_hints) {
        if (!hint->enabled)
            continue;
        // A hint neither ready nor polling is not tested and can show only by request.
        if (hint->ready || hint->polling) {
            hint->countdown -= dt;
            if (hint->countdown <= 0.0f) {
                hint->ready = hint->IsConditionMet();
                hint->countdown = hint->ready ? hint->intervalWhenMet : hint->intervalWhenNotMet;
            }
        }
        if (m_current == nullptr) {
            if (candidate == nullptr && (hint->ready || hint->requested))
                candidate = hint;
            // A request lasts for one choice: if an earlier hint wins, it is dropped. While a hint
            // is showing, requests are kept.
            hint->requested = false;
        }
    }
    if (candidate == nullptr)
        return;
    // Drawn only where the local options allow; the state moves on alike.
    const GameOptions* options = LocalGameOptions();
    Hud* hud = Hud::GetLocal();
    if (hud != nullptr && (options == nullptr || options->gameHints))
        hud->DisplayLineCode(candidate->text, false, kDisplaySeconds, kLCP_Hint);
    m_current = candidate;
    m_timer = kDisplaySeconds;
    candidate->countdown = candidate->intervalWhenNotMet;
    candidate->ready = false;
    candidate->requested = false;
    candidate->lastShown = m_clock;
}

void HintManager::EnableHint(const Name& name) {
    if (Hint* hint = Find(name))
        hint->enabled = true;
}

void HintManager::DisableHint(const Name& name) {
    if (Hint* hint = Find(name)) {
        // A hint already showing stays current until its timer runs out.
        hint->enabled = false;
        hint->ready = false;
        hint->requested = false;
    }
}

void HintManager::DisableAllHints() {
    for (Hint* hint : m_hints) {
        hint->enabled = false;
        hint->ready = false;
        hint->requested = false;
    }
}

void HintManager::ActivateHintOnce(const Name& name) {
    if (Hint* hint = Find(name); hint != nullptr && hint->enabled)
        hint->requested = true;
}

}  // namespace Yx
