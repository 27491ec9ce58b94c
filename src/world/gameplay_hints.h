// The rules' on-screen guidance: the gameplay hints the HUD shows and the
// tutorial card on screen. Both are owned by the rules and ticked by them;
// both are presentation (what they show never reaches the Game world).
//
// Until the HUD shows them, hints and cards are kept and counted and
// nothing is shown. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"

namespace Yx {

// One card of a tutorial set: its name and the line code it shows.
struct TutorialCard {
    Name name;
    int32_t lineCode = -1;
    // Seconds on screen; 0: until dismissed.
    float duration = 0.0f;
};

struct TutorialCardSet {
    Name name;
    Array<TutorialCard> cards;
};

// The hints the HUD shows; made empty and enabled, ticked every tick.
class GameplayHintList {
public:
    virtual ~GameplayHintList() = default;
    bool enabled = true;
    virtual void Tick(float dt) { ++m_ticks; }
    uint32_t TickCount() const { return m_ticks; }

private:
    uint32_t m_ticks = 0;
};

// The tutorial card on screen, ticked by the rules' OnTick.
class TutorialCardDisplay {
public:
    virtual ~TutorialCardDisplay() = default;
    // Puts card on screen (replacing the one shown).
    virtual void Show(const TutorialCard& card) {
        m_card = card;
        m_showing = true;
    }
    virtual void Hide() { m_showing = false; }
    virtual void Tick(float dt) { ++m_ticks; }
    bool IsShowing() const { return m_showing; }
    const TutorialCard& Card() const { return m_card; }
    uint32_t TickCount() const { return m_ticks; }

private:
    TutorialCard m_card;
    bool m_showing = false;
    uint32_t m_ticks = 0;
};

}  // namespace Yx
