// FlashFocus: which movie takes the keys and buttons. Movies that want input
// ask for the focus; the one on the highest layer among them holds it, and
// a movie that goes is removed before it is deleted.
//
// One focus per process. Main thread, under the Flash lock.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace Yx {

class FlashMovie;

class FlashFocus {
public:
    static FlashFocus& Get();

    // Adds movie to those wanting input (once); answers whether it now
    // holds the focus (no other on a higher layer).
    bool Give(FlashMovie* movie);
    // Nothing for a movie without the focus.
    void Remove(FlashMovie* movie);
    // The movie on the highest layer that asked (the later one on a tie);
    // null when none.
    FlashMovie* Holder() const;
    bool Wants(const FlashMovie* movie) const;
    void Clear() { m_movies.Clear(); }

private:
    Array<FlashMovie*> m_movies;
};

}  // namespace Yx
