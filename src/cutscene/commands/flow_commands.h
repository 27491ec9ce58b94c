// The cutscene commands that shape the flow and what is shown around the
// picture: the three origin commands, a script line, a full-screen video, a
// nested cutscene (a vignette), a Flash movie over the picture, a tutorial
// card and the HUD's hiding. Each acts in Start and is finished in the tick
// it starts; some undo their effect at teardown (the destruction of the
// playing copy), and only when their started flag is set.
//
// Lock-step: the origins, the vignettes and the script lines are Game-world
// changes made alike on every peer from cutscene data; the video, the Flash
// movie, the card's movie and the HUD are this machine's presentation.
// Main thread, in the Game tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class FlashMovieInstance;
struct DUIMovie;

// Runs a cutscene's script line on this peer as the game's own (not a
// local console command); filled by the application at start-up. Empty:
// the line is dropped, as without a game session. Answers the previous.
using CutsceneScriptLineSubmit = void (*)(const char* line);
CutsceneScriptLineSubmit SetCutsceneScriptLineSubmit(CutsceneScriptLineSubmit submit);

// The full path of a video named by cutscene data: under the data root's
// read folder, joined with '/'. Empty (nothing plays) for an empty name, an
// absolute one, or one with a ".." segment.
String CutsceneVideoPath(const char* name);

#define YX_CUTSCENE_INSTANT_COMMAND()             \
    void Update(float) override {}                \
    bool IsFinished() override { return true; }   \
    uint32_t GetPriority() const override;        \
    CutsceneCommand* Clone() const override;      \
    void Start() override;

class CcSetCutsceneOrigin : public CutsceneCommand {
    YX_RTTI_DECLARE(CcSetCutsceneOrigin)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 orientation{0.0f, 0.0f, 0.0f};  // Euler degrees
};

// The origin moves to the actor's pose once, when the command starts.
class CcSetCutsceneOriginToActor : public CutsceneCommand {
    YX_RTTI_DECLARE(CcSetCutsceneOriginToActor)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    Name actor;
};

// A named entity of the cutscene's simulation world.
class CcSetCutsceneOriginToLocator : public CutsceneCommand {
    YX_RTTI_DECLARE(CcSetCutsceneOriginToLocator)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    Name locator;
};

// Runs while skipping too.
class CcLuaCommand : public CutsceneCommand {
    YX_RTTI_DECLARE(CcLuaCommand)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    Name luaCommand;
};

// Blocks this machine's tick for the whole video (the session layer
// tolerates a peer that stalls so). Afterwards the skip button is locked
// out for 30 ticks unless a cancel may skip the cutscenes too.
class CcPlayVideo : public CutsceneCommand {
    YX_RTTI_DECLARE(CcPlayVideo)
public:
    static constexpr int32_t kCancelLockout = 30;
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    Name videoFile;
    bool allowPause = true;
    bool allowCancel = true;
    bool skipCutscenesOnCancel = false;
};

// Another cutscene played beside this one, placed by OriginPosition and
// OriginOrientation (relative to this cutscene's origin when asked), with
// this cutscene's domain, team, actors and world. A vignette whose resource
// already plays as one of the vignette's parents is refused (it would start
// itself again in the same walk of the manager, without end).
class CcPlayVignette : public CutsceneCommand, public CutsceneManager::CutsceneListener {
    YX_RTTI_DECLARE(CcPlayVignette)
public:
    static const AttributeList& GetAttributeList();
    // Stops the vignette with its parent when StopOnCutsceneEnd is set.
    ~CcPlayVignette() override;
    YX_CUTSCENE_INSTANT_COMMAND()

    RsRef<Cutscene> name;
    vec3 originPosition{0.0f, 0.0f, 0.0f};
    vec3 originOrientation{0.0f, 0.0f, 0.0f};
    bool originRelative = false;
    bool stopOnCutsceneEnd = true;
};

// Not while skipping; the movie stays over the picture until teardown.
class CcPlayFlashMovie : public CutsceneCommand {
    YX_RTTI_DECLARE(CcPlayFlashMovie)
public:
    static const AttributeList& GetAttributeList();
    ~CcPlayFlashMovie() override;
    YX_CUTSCENE_INSTANT_COMMAND()

    RsRef<DUIMovie> flashMovie;
    bool transparent = true;
    // Handed to the movie; no attribute sets it.
    uint8_t unsetFlag = 0;

    FlashMovieInstance* movie = nullptr;
};

// While skipping the card waits in the helpers' pending card, shown after
// the skip.
class CcShowTutorialCard : public CutsceneCommand {
    YX_RTTI_DECLARE(CcShowTutorialCard)
public:
    static constexpr int32_t kCloseLockout = 30;
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()

    Name cardName;
};

// Always hides the local HUD (one more hider) and always gives it back at
// teardown; ShowHUD and RestoreOnCleanUp are kept in the data only.
class CcToggleHUD : public CutsceneCommand {
    YX_RTTI_DECLARE(CcToggleHUD)
public:
    static const AttributeList& GetAttributeList();
    ~CcToggleHUD() override;
    YX_CUTSCENE_INSTANT_COMMAND()

    bool showHUD = false;
    bool restoreOnCleanUp = false;
    bool applied = false;
};

#undef YX_CUTSCENE_INSTANT_COMMAND

}  // namespace Yx
