/*
 * Keeps one replaceable pointer to the session's rules, with a static base object behind it, so
 * callers of GetLevelRules need no null test.
 */
#include "world/level_rules.h"

#include "core/seam_registry.h"
#include "navigation/object_data.h"
#include "net/current_session.h"

namespace Yx {

namespace {

LevelRules g_baseRules;
LevelRules* g_rules = nullptr;

const Name& PlayerStartName() {
    static const Name name = Name::Intern("PlayerStart", -1, kNAME_Keep);
    return name;
}

}  // namespace

vec3 LevelRules::GetPlayerStartPosition(const ObjectData* data) const {
    if (data == nullptr)
        return vec3(0, 0, 0);
    for (const ObjectPrototypeRecord& record : data->prototypes) {
        // Either the record's own name or its prototype's name is enough, and the first match in
        // array order wins.
        if (record.name == PlayerStartName() || record.prototype.GetName() == PlayerStartName()) {
            const float* values = record.placement.values;
            return vec3(values[0], values[1], values[2]);
        }
    }
    return vec3(0, 0, 0);
}

LevelRules* SetLevelRules(LevelRules* rules) {
    LevelRules* previous = g_rules;
    g_rules = rules;
    return previous;
}
YX_SEAM("SetLevelRules", "world", g_rules != nullptr);

LevelRules& GetLevelRules() { return g_rules != nullptr ? *g_rules : g_baseRules; }

// The multiplayer test comes first, so in a multiplayer game the rules are not even asked.
bool IsWorldBuilderModeInForce() { return !IsMultiplayerGame() && GetLevelRules().IsWorldBuilderMode(); }

}  // namespace Yx
