/*
 * Holds the installed view in one raw pointer it never deletes; installing another returns the old
 * one for later restoring.
 */
#include "effects/local_view.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

EffectLocalView* g_view = nullptr;

}  // namespace

EffectLocalView* SetEffectLocalView(EffectLocalView* view) {
    EffectLocalView* previous = g_view;
    g_view = view;
    return previous;
}
YX_SEAM("SetEffectLocalView", "effects", g_view != nullptr);

EffectLocalView* GetEffectLocalView() { return g_view; }

}  // namespace Yx
