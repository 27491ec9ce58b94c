#include "audio/music_player.h"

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

MusicPlayer& MusicPlayer::Get() {
    static MusicPlayer s_player;
    return s_player;
}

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

void MusicPlayer::Update(float frameTime) {
    if (std::isfinite(frameTime) && frameTime > 0.0f)
        m_timer += frameTime;
}

}  // namespace Yx
