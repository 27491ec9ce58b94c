/*
 * Keeps the movies that want input in the order they asked and works out the holder at each query,
 * so a changed layer counts at once.
 */
#include "ui/flash_focus.h"

#include "platform/flash/flash_movie.h"

namespace Yx {

FlashFocus& FlashFocus::Get() {
    static FlashFocus s_focus;
    return s_focus;
}

bool FlashFocus::Give(FlashMovie* movie) {
    if (movie == nullptr)
        return false;
    if (!Wants(movie))
        m_movies.PushBack(movie);
    return Holder() == movie;
}

void FlashFocus::Remove(FlashMovie* movie) {
    for (uint32_t i = 0; i < m_movies.Count(); ++i) {
        if (m_movies[i] == movie) {
            m_movies.RemoveAt(i);
            return;
        }
    }
}

FlashMovie* FlashFocus::Holder() const {
    FlashMovie* holder = nullptr;
    // The >= lets a later movie win a tie: with layers 2, 5, 5 in the list, the third holds the
    // focus.
    for (FlashMovie* movie : m_movies)
        if (holder == nullptr || movie->Layer() >= holder->Layer())
            holder = movie;
    return holder;
}

bool FlashFocus::Wants(const FlashMovie* movie) const {
    for (const FlashMovie* wanting : m_movies)
        if (wanting == movie)
            return true;
    return false;
}

}  // namespace Yx
