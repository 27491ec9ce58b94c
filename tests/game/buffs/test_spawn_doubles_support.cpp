// The spawn manager's test doubles and fixture (SpawnFixture) for the spawn
// events' games in the runner: one definition in this executable too.
#include "game/rules/test_spawn_doubles.cpp"
