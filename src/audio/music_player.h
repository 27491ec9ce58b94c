// MusicPlayer: the music that follows the game's moods. A music set is a
// named group of states (moods); one set is current at a time, and the
// player moves to the next state requested when the current state's
// transition allows it.
//
// Only the choice of set and state exists so far: no music event plays, so
// a requested state stays the next state until a later change moves
// through it. Sets are registered by whoever loads them and found by name.
//
// One player per process (Get); tests may install another in its place.
// Main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/string.h"

namespace Yx {

struct MusicSet {
    String name;
    Array<String> states;

    bool HasState(const char* state) const;
};

class MusicPlayer {
public:
    MusicPlayer() = default;
    virtual ~MusicPlayer() = default;
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // The installed player, else the process's own.
    static MusicPlayer& Get();
    // Installs player in the process's place (null: the process's own);
    // answers the previously installed one.
    static MusicPlayer* Install(MusicPlayer* player);

    // Keeps a copy of set under its name, replacing one of that name.
    // Answers the kept set.
    const MusicSet* RegisterSet(const MusicSet& set);
    // The registered set of that name, or null.
    const MusicSet* FindSet(const char* name) const;
    // Drops every set; nothing is current afterwards.
    void Clear();

    // Makes set current. Unless it is current already, the music event
    // stops and the state, the next state and its timer are cleared.
    // immediate skips the fade of the old music. Null: no set current.
    virtual void SetCurrent(const MusicSet* set, bool immediate);
    // When the current set has the state and it is not already the next
    // state, it becomes the next state with its transition timer reset;
    // answers whether it did.
    virtual bool GotoState(const char* state);
    // Requests state unless it is the current state: GotoState.
    virtual bool RequestState(const char* state);
    // The named state is the current one; true without a current set.
    bool IsCurrentState(const char* state) const;
    // The current state's entry of the current set's state table; null
    // without a set or before a state plays (no music event plays yet, so
    // a requested state does not become current).
    const String* GetCurrentStateData() const;
    // Advances the transition timer.
    void Update(float frameTime);

    const MusicSet* Current() const { return m_current; }
    const char* NextState() const { return m_next.CStr(); }
    float TransitionTimer() const { return m_timer; }
    // The current set was changed (not re-selected) this many times.
    uint32_t SetChanges() const { return m_setChanges; }

private:
    std::vector<std::unique_ptr<MusicSet>> m_sets;
    const MusicSet* m_current = nullptr;
    String m_state;
    String m_next;
    float m_timer = 0.0f;
    uint32_t m_setChanges = 0;
};

}  // namespace Yx
