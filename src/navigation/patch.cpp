#include "navigation/patch.h"

namespace Yx {

namespace {
NavPointLookup* g_pointLookup = nullptr;
}  // namespace

NavPointLookup* GetNavPointLookup() { return g_pointLookup; }

NavPointLookup* SetNavPointLookup(NavPointLookup* lookup) {
    NavPointLookup* previous = g_pointLookup;
    g_pointLookup = lookup;
    return previous;
}

}  // namespace Yx
