// What the navigation's script functions need from above the navigation,
// and the input bot's running flag.
//
// - The active camera's rotation for an entity's player (test
//   GetInputDirection): a hook the camera subsystem installs at start-up,
//   answering the rotation of the Game-world camera entity of that player
//   (never a LocalGame camera). None installed: no camera, and the
//   function pushes nothing.
// - NavScriptEntity: a script argument as an entity object or an entity
//   name; null when it names none (the functions then do nothing).
// - The input bot's flag (test SetQuibotRunning / IsQuibotRunning), false
//   at start; read by the input bot only.
//
// Threading: main thread (the hook is installed before the first tick).
#pragma once

struct lua_State;

namespace Yx {

class Entity;
struct quat;

// Writes the rotation of the active camera of entity's player; false when
// there is none.
using ActiveCameraRotationHook = bool (*)(const Entity& entity, quat& outRotation);
// Installs hook (null removes it) and answers the previous one.
ActiveCameraRotationHook SetActiveCameraRotationHook(ActiveCameraRotationHook hook);

Entity* NavScriptEntity(lua_State* L, int index);

bool IsInputBotRunning();
void SetInputBotRunning(bool running);

}  // namespace Yx
