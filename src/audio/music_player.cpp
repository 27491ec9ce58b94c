#include "audio/music_player.h"

#include "core/seam_registry.h"

#include <cmath>
#include <cstring>

namespace Yx {

bool MusicSet::HasState(const char* state) const {
    if (state == nullptr)
        return false;
    for (const String& name : states)
        if (std::strcmp(name.CStr(), state) == 0)
            return true;
    return false;
}

namespace {
MusicPlayer* g_installed = nullptr;
}  // namespace

MusicPlayer& MusicPlayer::Get() {
    static MusicPlayer s_player;
    return g_installed != nullptr ? *g_installed : s_player;
}

MusicPlayer* MusicPlayer::Install(MusicPlayer* player) {
    MusicPlayer* previous = g_installed;
    g_installed = player;
    return previous;
}
YX_OPTIONAL_SEAM("MusicPlayer::Install", "audio", g_installed != nullptr);

const MusicSet* MusicPlayer::RegisterSet(const MusicSet& set) {
    for (auto& kept : m_sets) {
        if (std::strcmp(kept->name.CStr(), set.name.CStr()) == 0) {
            *kept = set;
            return kept.get();
        }
    }
    m_sets.push_back(std::make_unique<MusicSet>(set));
    return m_sets.back().get();
}

const MusicSet* MusicPlayer::FindSet(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (const auto& kept : m_sets)
        if (std::strcmp(kept->name.CStr(), name) == 0)
            return kept.get();
    return nullptr;
}

void MusicPlayer::Clear() {
    SetCurrent(nullptr, true);
    m_sets.clear();
}

void MusicPlayer::SetCurrent(const MusicSet* set, bool) {
    if (set == m_current)
        return;
    m_current = set;
    m_state = String();
    m_next = String();
    m_timer = 0.0f;
    ++m_setChanges;
}

bool MusicPlayer::GotoState(const char* state) {
    if (m_current == nullptr || !m_current->HasState(state) || std::strcmp(m_next.CStr(), state) == 0)
        return false;
    m_next = String(state);
    m_timer = 0.0f;
    return true;
}

bool MusicPlayer::RequestState(const char* state) { return !IsCurrentState(state) && GotoState(state); }

bool MusicPlayer::IsCurrentState(const char* state) const {
    if (m_current == nullptr)
        return true;
    return state != nullptr && !m_state.IsEmpty() && std::strcmp(m_state.CStr(), state) == 0;
}

const String* MusicPlayer::GetCurrentStateData() const {
    if (m_current == nullptr || m_state.IsEmpty())
        return nullptr;
    for (const String& name : m_current->states)
        if (std::strcmp(name.CStr(), m_state.CStr()) == 0)
            return &name;
    return nullptr;
}

void MusicPlayer::Update(float frameTime) {
    if (std::isfinite(frameTime) && frameTime > 0.0f)
        m_timer += frameTime;
}

}  // namespace Yx
