#include "ui/hud.h"

namespace Yx {

namespace {
Hud* g_local = nullptr;
}  // namespace

Hud* Hud::GetLocal() { return g_local; }

Hud* Hud::SetLocal(Hud* hud) {
    Hud* previous = g_local;
    g_local = hud;
    return previous;
}

}  // namespace Yx
