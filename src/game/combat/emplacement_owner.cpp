/*
 * Holds the one installed query that names an emplacement's owner, and answers null while there is
 * none.
 */
#include "game/combat/emplacement_owner.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

EmplacementOwnerQuery g_emplacementOwner = nullptr;

}  // namespace

// Passing null removes the query, and GetEmplacementOwner then answers null again.
EmplacementOwnerQuery SetEmplacementOwnerQuery(EmplacementOwnerQuery query) {
    const EmplacementOwnerQuery previous = g_emplacementOwner;
    g_emplacementOwner = query;
    return previous;
}
YX_SEAM("SetEmplacementOwnerQuery", "game/combat", g_emplacementOwner != nullptr);

Entity* GetEmplacementOwner(const Entity& entity) {
    return g_emplacementOwner != nullptr ? g_emplacementOwner(entity) : nullptr;
}

}  // namespace Yx
