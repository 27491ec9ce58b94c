// The game's side of the cutscenes: the rules' answers, and the player
// controllers and the camera registry above them. The application installs
// it at start-up (InstallGameCutsceneServices), replacing the rules' own.
#pragma once
#include "game/rules/rules_cutscene_services.h"

namespace Yx {

class GameCutsceneServices : public RulesCutsceneServices {
public:
    // The players' entities that have a player controller.
    void PlayerEntities(Array<Entity*>& out) override;
    // The controller hides its HUD (remembering it) or restores it.
    void SetCutsceneRunning(Entity& player, bool running) override;
    void SnapPlayerCameras() override;
    Entity* ActiveCamera() override;
    bool ActiveCameraIsCutsceneCamera() override;
    void PrepareOverrideCamera(bool fullFrame) override;
    void ReleaseOverrideCamera() override;
    // The take-over of cutscene-commands' actors (cutscene_resources.h).
    void FreezePhysics(CutsceneCommand& command, Entity& entity) override;
    void DisableController(CutsceneCommand& command, Entity& entity) override;
    // An entity-creating command's actor held at the top level of detail,
    // its mesh and textures kept loaded for the run.
    void PreloadActorResources(CutsceneCommand& command, Entity& entity) override;
    // Adds a team component when the actor has none.
    void SetActorTeam(Entity& entity, int32_t team) override;
};

// Installs the process's GameCutsceneServices. Main thread, at start-up.
void InstallGameCutsceneServices();

}  // namespace Yx
