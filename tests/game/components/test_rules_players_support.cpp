// The rules' test players (PlayerTestRules, TestPlayerSeams) for the
// gameplay components' games in the runner: one definition in this
// executable too.
#include "game/rules/test_rules_players.cpp"
