// Gameplay hints: a list of conditions with a text line each, of which at
// most one shows on the local HUD at a time, for 4 seconds; earlier hints
// in the list win. Scripts enable, disable and request them by name.
//
// Simulation state: the countdowns, ready and requested flags, the current
// hint and its timer move in the rules' tick on every peer alike. Whether
// the HUD draws the text (the local "GameHints" option) changes none of it.
//
// Ownership: the rules own one manager; it owns its hints. Threading: main
// thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx {

// One hint. IsConditionMet must read Game-world state only: its answer
// steps the manager, which every peer must step alike.
class Hint {
public:
    virtual ~Hint() = default;
    // Whether the situation the hint explains holds now.
    virtual bool IsConditionMet() = 0;

    LineCode text;
    // Wait before the next test after one that found the condition met.
    float intervalWhenMet = 0.0f;
    // Wait after a test that did not, and after the hint was shown.
    float intervalWhenNotMet = 0.0f;
    float countdown = 0.0f;
    // The manager's clock when the hint was last shown.
    float lastShown = 0.0f;
    bool enabled = true;
    bool ready = false;
    bool requested = false;
    // Tested on every expiry of the countdown even while not ready.
    bool polling = false;
};

class HintManager {
public:
    static constexpr float kDisplaySeconds = 4.0f;

    HintManager() = default;
    virtual ~HintManager();
    HintManager(const HintManager&) = delete;
    HintManager& operator=(const HintManager&) = delete;

    // Takes hint, last in the evaluation order; false (hint freed) when the
    // name is taken or empty.
    bool AddHint(const Name& name, Hint* hint);
    Hint* Find(const Name& name) const;

    // Once per rules tick, after the route guide.
    virtual void Update(float dt);

    // The script operations; an unknown name changes nothing.
    void EnableHint(const Name& name);
    void DisableHint(const Name& name);
    void DisableAllHints();
    void ActivateHintOnce(const Name& name);

    bool enabled = true;
    const Hint* CurrentHint() const { return m_current; }
    float DisplayTimer() const { return m_timer; }
    // Seconds of Update since the manager was made.
    float Clock() const { return m_clock; }

    // Whether a cutscene is playing: no hint is tested or chosen then. The
    // cutscene library installs it; none answers false. Answers the
    // previous one.
    using CutscenePlayingQuery = bool (*)();
    static CutscenePlayingQuery SetCutscenePlayingQuery(CutscenePlayingQuery query);

private:
    Array<Hint*> m_hints;
    HashTable<Name, Hint*> m_byName;
    Hint* m_current = nullptr;
    float m_timer = 0.0f;
    float m_clock = 0.0f;
};

}  // namespace Yx
