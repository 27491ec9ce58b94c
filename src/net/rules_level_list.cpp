/*
 * Keeps one unowned pointer to the installed level list; readers going through GetRulesLevelList()
 * get a static default object while it is null, and that object's base answers leave levels
 * unknown.
 */
#include "net/rules_level_list.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
const RulesLevelList g_defaultLevelList;
const RulesLevelList* g_levelList = nullptr;
}  // namespace

YX_SEAM("SetRulesLevelList", "net", g_levelList != nullptr);

const RulesLevelList& GetRulesLevelList() { return g_levelList != nullptr ? *g_levelList : g_defaultLevelList; }

const RulesLevelList* InstalledRulesLevelList() { return g_levelList; }

const RulesLevelList* SetRulesLevelList(const RulesLevelList* list) {
    const RulesLevelList* previous = g_levelList;
    g_levelList = list;
    return previous;
}

}  // namespace Yx
