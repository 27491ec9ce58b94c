/*
 * Implements cutscene commands that move the origin of cutscene space, submit a script line, play
 * a video, a nested cutscene or a Flash movie, show a tutorial card and add a HUD hider. The
 * attribute lists describe the authored fields, Clone carries them into a fresh command, and Start
 * does the work. Where the effect outlasts Start, as with the vignette, the movie and the hider,
 * Start records it in a member (watched, movie, applied) and the destructor undoes only what is
 * recorded there. An absent manager, player, HUD or entity makes its step do nothing instead of
 * failing.
 */
#include "cutscene/commands/flow_commands.h"

#include <cstring>

#include "core/euler.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "game/rules/game_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_registry.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "platform/os/os_sync.h"
#include "platform/video/video_player.h"
#include "resources/files/file_system.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud.h"
#include "world/tutorial_cards.h"

namespace Yx {

YX_RTTI_DEFINE(CcSetCutsceneOrigin, CutsceneCommand)
YX_RTTI_DEFINE(CcSetCutsceneOriginToActor, CutsceneCommand)
YX_RTTI_DEFINE(CcSetCutsceneOriginToLocator, CutsceneCommand)
YX_RTTI_DEFINE(CcLuaCommand, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayVideo, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayVignette, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayFlashMovie, CutsceneCommand)
YX_RTTI_DEFINE(CcShowTutorialCard, CutsceneCommand)
YX_RTTI_DEFINE(CcToggleHUD, CutsceneCommand)

namespace {

// Null until SetCutsceneScriptLineSubmit installs a function. While it is null,
// CcLuaCommand::Start drops its line without a trace message.
CutsceneScriptLineSubmit g_submitScriptLine = nullptr;

// The Flash manager's arguments for a movie over the picture: textures at
// priority class 3 with the key icons' collected; loaded with its textures
// on the default layer.
constexpr int32_t kMovieTextureClass = 3;

// Shared by the actor and locator commands, which pass on whatever their lookup returned, so null
// is an expected argument. The transform is read once, when the command starts: an entity that
// moves later does not carry the origin along.
void SetOriginFromEntity(Entity* entity) {
    CoTransform* transform = entity != nullptr && !entity->IsDestroyed() ? entity->GetCoTransform() : nullptr;
    // A null or destroyed entity and one without a transform all end here, leaving the previous
    // origin in force instead of resetting it.
    if (transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    const Euler angles = quat::ToEuler(transform->GetAbsOrientation());
    CutsceneHelpers::Instance().SetOrigin(position, angles);
}

// The reference whose instance is cutscene, or null.
CutsceneRef* RefOf(CutsceneManager& manager, const Cutscene& cutscene) {
    // Matches by the address of the instance, not by resource, so two runs of the same cutscene
    // are told apart. Empty slots in the manager's list are passed over.
    for (uint32_t i = 0; i < manager.CutsceneCount(); ++i)
        if (CutsceneRef* ref = manager.CutsceneAt(i); ref != nullptr && &ref->Instance() == &cutscene)
            return ref;
    return nullptr;
}

// Both slashes count on every platform, so a name such as "a\..\b" is split into segments just
// like "a/../b".
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Returns the function it replaces, so a caller that installs one for a while can put the old one
// back. Passing null turns script lines off.
CutsceneScriptLineSubmit SetCutsceneScriptLineSubmit(CutsceneScriptLineSubmit submit) {
    const CutsceneScriptLineSubmit previous = g_submitScriptLine;
    g_submitScriptLine = submit;
    return previous;
}
YX_SEAM("SetCutsceneScriptLineSubmit", "cutscene/commands", g_submitScriptLine != nullptr);

// Turns an authored video name into a path below the read root, or an empty string when the name
// is refused. With the root "data", "intro/a.bik" becomes "data/intro/a.bik". Callers must test
// for the empty result before they use it.
String CutsceneVideoPath(const char* name) {
    // Only relative names pass: a leading separator would make the path absolute, and a colon
    // could name a drive, as in "c:a.bik". The null test has to come first, since the later ones
    // read the characters.
    if (name == nullptr || name[0] == '\0' || IsSeparator(name[0]) || std::strchr(name, ':') != nullptr)
        return String();
    // No segment may climb out of the data root.
    for (const char* segment = name; *segment != '\0';) {
        const char* end = segment;
        while (*end != '\0' && !IsSeparator(*end))
            ++end;
        // Only a segment of exactly two dots is refused. In "a/../b" the second segment has length
        // 2 and matches, while "..a" has length 3 and passes, as does a file name with dots inside
        // it.
        if (end - segment == 2 && segment[0] == '.' && segment[1] == '.')
            return String();
        // Steps over one separator, or stays on the terminator so that the loop ends. A doubled
        // separator just gives an empty segment, which cannot match the two dots.
        segment = *end != '\0' ? end + 1 : end;
    }
    const String& root = FileSystem::Root(kRootRead);
    // Without a root the name is used as it stands; formatting it would put a slash in front and
    // turn a relative name into an absolute one.
    if (root.IsEmpty())
        return String(name);
    return String::Format("%s/%s", root.CStr(), name);
}

// ---- Attributes.

const AttributeList& CcSetCutsceneOrigin::GetAttributeList() {
    // The holder is static because the function returns a reference into it, which must stay valid
    // after the call. The other attribute lists here follow the same pattern.
    static AttributeListHolder holder;
    return holder.Get<CcSetCutsceneOrigin, CutsceneCommand>([](AttributeDeclarer<CcSetCutsceneOrigin>& d) {
        DeclareCommandMetadata(d, "Set Cutscene Origin", "Sets the origin of cutscene space.", "Global");
        d.Member("Position", &CcSetCutsceneOrigin::position)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The position of the origin.");
        d.Member("Orientation", &CcSetCutsceneOrigin::orientation)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The orientation of the origin in euler degrees.");
    });
}

const AttributeList& CcSetCutsceneOriginToActor::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetCutsceneOriginToActor, CutsceneCommand>(
        [](AttributeDeclarer<CcSetCutsceneOriginToActor>& d) {
            DeclareCommandMetadata(d, "Set Origin To Actor",
                                   "Attaches the origin of cutscene space to the joint of an actor.", "Global");
            d.Member("Actor", &CcSetCutsceneOriginToActor::actor)
                .AppendDescription("String:Name")
                .SetDescription("The actor that the cutscene's transform will be set to.");
        });
}

const AttributeList& CcSetCutsceneOriginToLocator::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetCutsceneOriginToLocator, CutsceneCommand>(
        [](AttributeDeclarer<CcSetCutsceneOriginToLocator>& d) {
            DeclareCommandMetadata(d, "Set Origin To Locator",
                                   "Attaches the origin of cutscene space to a global locator.", "Global");
            d.Member("Locator", &CcSetCutsceneOriginToLocator::locator)
                .AppendDescription("String:Name")
                .SetDescription("The locator that the cutscene's transform will be set to.");
        });
}

const AttributeList& CcLuaCommand::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcLuaCommand, CutsceneCommand>([](AttributeDeclarer<CcLuaCommand>& d) {
        DeclareCommandMetadata(d, "Lua Command", "Executes the given lua code", "Global");
        d.Member("LuaCommand", &CcLuaCommand::luaCommand)
            .AppendDescription("String:Name")
            .SetDescription("The lua command to execute (with parameters and scope)");
    });
}

const AttributeList& CcPlayVideo::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayVideo, CutsceneCommand>([](AttributeDeclarer<CcPlayVideo>& d) {
        DeclareCommandMetadata(d, "Play Video", "Plays a .bik video file.", "Global");
        d.Member("VideoFile", &CcPlayVideo::videoFile)
            .AppendDescription("VideoFilename:Name")
            .SetDescription("Name of the video file to play.");
        d.Member("AllowPause", &CcPlayVideo::allowPause)
            .AppendDescription("Boolean:bool:true")
            .SetDescription("If true, allow user input to pause video playback");
        d.Member("AllowCancel", &CcPlayVideo::allowCancel)
            .AppendDescription("Boolean:bool:true")
            .SetDescription("If true, allow user input to cancel video playback");
        d.Member("SkipCutscenesOnCancel", &CcPlayVideo::skipCutscenesOnCancel)
            .AppendDescription("Boolean:bool:false")
            .SetDescription(
                "If true, and the user cancels video playback, all eligable cutscenes will also be skipped");
    });
}

const AttributeList& CcPlayVignette::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayVignette, CutsceneCommand>([](AttributeDeclarer<CcPlayVignette>& d) {
        DeclareCommandMetadata(d, "Play Vignette", "Load and play another vignette", "Global");
        d.Member("Name", &CcPlayVignette::name)
            .AppendDescription("Filename:RsRef<Cutscene>")
            .SetDescription("The full resource name of the vignette to play (eg, the Ctsn file)");
        d.Member("OriginPosition", &CcPlayVignette::originPosition)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The (x,y,z) world position where the vignette will be placed");
        d.Member("OriginOrientation", &CcPlayVignette::originOrientation)
            .AppendDescription("Vector3:vec3")
            .SetDescription("The (x,y,z) Euler angle orientation for the vignette's local coordinate system");
        // Has an effect only when another cutscene is current at Start; with no parent the
        // authored position and orientation are taken as world values.
        d.Member("OriginRelative", &CcPlayVignette::originRelative)
            .AppendDescription("Boolean:bool")
            .SetDescription(
                "If true, then OriginPosition and OriginOrientation are relative to this cutscene's origin");
        // Read in the destructor, not in Start: when false, the vignette is left running after
        // this command is gone.
        d.Member("StopOnCutsceneEnd", &CcPlayVignette::stopOnCutsceneEnd)
            .AppendDescription("Boolean:bool:true")
            .SetDescription("If true, the vignette is stopped and/or skipped along with the current cutscene");
    });
}

const AttributeList& CcPlayFlashMovie::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayFlashMovie, CutsceneCommand>([](AttributeDeclarer<CcPlayFlashMovie>& d) {
        DeclareCommandMetadata(d, "Play Flash Movie", "Loads and plays a flash movie over the top of a cutscene",
                               "Global");
        d.Member("FlashMovie", &CcPlayFlashMovie::flashMovie)
            .AppendDescription("DUIFilename:RsRef<DUIMovie>")
            .SetDescription("The .DUI flash movie to play.");
        d.Member("Transparent", &CcPlayFlashMovie::transparent)
            .AppendDescription("Boolean:bool:true")
            .SetDescription("Whether to show the 3d scene behind the movie.");
    });
}

const AttributeList& CcShowTutorialCard::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcShowTutorialCard, CutsceneCommand>([](AttributeDeclarer<CcShowTutorialCard>& d) {
        DeclareCommandMetadata(d, "Show Tutorial Card",
                               "Pause the game (and cutscene) while displaying a tutorial card", "Global");
        d.Member("CardName", &CcShowTutorialCard::cardName)
            .AppendDescription("String:Name")
            .SetDescription("Name of the tutorial card to play");
    });
}

const AttributeList& CcToggleHUD::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcToggleHUD, CutsceneCommand>([](AttributeDeclarer<CcToggleHUD>& d) {
        DeclareCommandMetadata(d, "Toggle HUD", "Turns on or off the HUD not including subtitles setting", "Global");
        d.Member("ShowHUD", &CcToggleHUD::showHUD)
            .AppendDescription("Boolean:bool")
            .SetDescription("Whether or not to hide or show the HUD elements");
        d.Member("RestoreOnCleanUp", &CcToggleHUD::restoreOnCleanUp)
            .AppendDescription("Boolean:bool")
            .SetDescription("Whether or not to restore the HUD to its previous settings");
    });
}

uint32_t CcSetCutsceneOrigin::GetPriority() const { return CutscenePriority::kSetCutsceneOrigin; }
uint32_t CcSetCutsceneOriginToActor::GetPriority() const { return CutscenePriority::kSetCutsceneOriginToActor; }
uint32_t CcSetCutsceneOriginToLocator::GetPriority() const { return CutscenePriority::kSetCutsceneOriginToLocator; }
uint32_t CcLuaCommand::GetPriority() const { return CutscenePriority::kLuaCommand; }
uint32_t CcPlayVideo::GetPriority() const { return CutscenePriority::kPlayVideo; }
uint32_t CcPlayVignette::GetPriority() const { return CutscenePriority::kPlayVignette; }
uint32_t CcPlayFlashMovie::GetPriority() const { return CutscenePriority::kPlayFlashMovie; }
uint32_t CcShowTutorialCard::GetPriority() const { return CutscenePriority::kShowTutorialCard; }
uint32_t CcToggleHUD::GetPriority() const { return CutscenePriority::kToggleHUD; }

// ---- Clones: the authored attributes.

CutsceneCommand* CcSetCutsceneOrigin::Clone() const {
    // The copy is a new heap object to which nothing here keeps a pointer, so it belongs to the
    // caller. A field added to a command must be added to its Clone as well, or playing copies
    // silently fall back to the default. Run state such as watched, movie and applied is left out
    // on purpose, because the copy has started nothing that it could undo.
    auto* copy = new CcSetCutsceneOrigin;
    copy->position = position;
    copy->orientation = orientation;
    return copy;
}

CutsceneCommand* CcSetCutsceneOriginToActor::Clone() const {
    auto* copy = new CcSetCutsceneOriginToActor;
    copy->actor = actor;
    return copy;
}

CutsceneCommand* CcSetCutsceneOriginToLocator::Clone() const {
    auto* copy = new CcSetCutsceneOriginToLocator;
    copy->locator = locator;
    return copy;
}

CutsceneCommand* CcLuaCommand::Clone() const {
    auto* copy = new CcLuaCommand;
    copy->luaCommand = luaCommand;
    return copy;
}

CutsceneCommand* CcPlayVideo::Clone() const {
    auto* copy = new CcPlayVideo;
    copy->videoFile = videoFile;
    copy->allowPause = allowPause;
    copy->allowCancel = allowCancel;
    copy->skipCutscenesOnCancel = skipCutscenesOnCancel;
    return copy;
}

CutsceneCommand* CcPlayVignette::Clone() const {
    auto* copy = new CcPlayVignette;
    copy->name = name;
    copy->originPosition = originPosition;
    copy->originOrientation = originOrientation;
    copy->originRelative = originRelative;
    copy->stopOnCutsceneEnd = stopOnCutsceneEnd;
    return copy;
}

CutsceneCommand* CcPlayFlashMovie::Clone() const {
    auto* copy = new CcPlayFlashMovie;
    copy->flashMovie = flashMovie;
    copy->transparent = transparent;
    // Not in the attribute list, yet Start derives takesInput from it, so it has to be carried
    // over by hand like the declared fields.
    copy->unsetFlag = unsetFlag;
    return copy;
}

CutsceneCommand* CcShowTutorialCard::Clone() const {
    auto* copy = new CcShowTutorialCard;
    copy->cardName = cardName;
    return copy;
}

CutsceneCommand* CcToggleHUD::Clone() const {
    auto* copy = new CcToggleHUD;
    copy->showHUD = showHUD;
    copy->restoreOnCleanUp = restoreOnCleanUp;
    return copy;
}

// ---- The origins.

void CcSetCutsceneOrigin::Start() { CutsceneHelpers::Instance().SetOrigin(position, Euler(orientation)); }

// FindActor may find nothing; SetOriginFromEntity then keeps the current origin.
void CcSetCutsceneOriginToActor::Start() { SetOriginFromEntity(CutsceneHelpers::Instance().FindActor(actor)); }

void CcSetCutsceneOriginToLocator::Start() {
    Cutscene* cutscene = CutsceneHelpers::Current();
    // The sign has to be tested before the cast below: a worldIndex of -1 would become 4294967295
    // as an unsigned index.
    if (cutscene == nullptr || cutscene->worldIndex < 0 || locator.IsEmpty())
        return;
    // The name is looked up in the world the current cutscene runs in, which a vignette inherits
    // from its parent in CcPlayVignette::Start.
    if (EntityWorld* world = EntityWorld::Get(uint32_t(cutscene->worldIndex)))
        SetOriginFromEntity(world->EntityNames().FindEntity(locator));
}

// ---- The script line.

void CcLuaCommand::Start() {
    if (luaCommand.IsEmpty() || g_submitScriptLine == nullptr)
        return;
    // This copy dies when Start returns, so a submit function that runs the line later must keep
    // its own copy of the text and not the pointer.
    const String line(luaCommand.CStr());
    g_submitScriptLine(line.CStr());
}

// ---- The video.

void CcPlayVideo::Start() {
    if (videoFile.IsEmpty())
        return;
    const String path = CutsceneVideoPath(videoFile.CStr());
    // An unset name has already returned above, so an empty path here means that CutsceneVideoPath
    // refused the name. Returning at this point also leaves the skip lockout untouched.
    if (path.IsEmpty()) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CcPlayVideo: video name '%s' leaves the data folder; not played",
                      videoFile.CStr());
        return;
    }
    // Blocks this machine's tick until the video ends or is cancelled.
    if (VideoPlayer* player = VideoPlayer::Get())
        player->PlayFullscreen(path.CStr(), allowPause, allowCancel, true, true);
    // The lockout depends on the authored flag alone. It is raised after the blocking call
    // returns, whether the video ran to its end, was cancelled or had no player to show it.
    if (!skipCutscenesOnCancel)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RaiseSkipLockout(kCancelLockout);
}

// ---- The vignette.

void CcPlayVignette::Start() {
    CutsceneManager* manager = CutsceneManager::Get();
    if (!name.IsValid() || manager == nullptr)
        return;
    Cutscene* parent = CutsceneHelpers::Current();
    // The resources of the runs that lead to this one, nearest first.
    Array<uint32_t> chain;
    // Collects the ancestry that guards against endless nesting. If A plays B and B then tries to
    // play A, the chain seen from B is B, A; the name A is found in it and the vignette is
    // refused. If the manager does not list the parent, its own resource is left out but its
    // recorded parents still count.
    if (parent != nullptr) {
        if (const CutsceneRef* parentRef = RefOf(*manager, *parent))
            chain.PushBack(parentRef->Resource().Value());
        for (uint32_t value : parent->vignetteParents)
            chain.PushBack(value);
    }
    // Find gives an index, and the nearest parent sits at 0, so the test must be >= 0 and not a
    // plain truth test.
    if (chain.Find(name.Value()) >= 0) {
        const char* vignetteName = name.GetName();
        Trace::Printf(TT_Gameplay, TL_Error, "CcPlayVignette: '%s' already plays as one of its own parents; not played",
                      vignetteName != nullptr ? vignetteName : "?");
        return;
    }
    CutsceneRef* vignette = manager->CreateCutsceneRef(name);
    if (vignette == nullptr)
        return;
    // Both are set before PlayCutscene, so a notice sent while the vignette starts already finds
    // this command listening. Earlier returns leave watched unset, and the destructor then has
    // nothing to undo.
    watched = vignette;
    manager->AddListener(*this);
    Cutscene& instance = vignette->Instance();
    // Handed on so that a vignette command inside this vignette can build its own chain from it;
    // without this only the direct parent would be detected.
    instance.vignetteParents = chain;
    vec3 position = originPosition;
    Euler angles(originOrientation);
    if (originRelative && parent != nullptr) {
        // Offsets and angles are added component by component. With the parent at (100, 0, 0) and
        // an authored position of (5, 0, 2), the vignette sits at (105, 0, 2) whatever way the
        // parent faces, because the offset is not turned by the parent's orientation.
        position = position + parent->originMatrix.GetTranslation();
        const Euler parentAngles = Euler::FromMatrix(parent->originMatrix);
        angles = Euler(angles.x + parentAngles.x, angles.y + parentAngles.y, angles.z + parentAngles.z);
    }
    Matrix44 origin = Matrix44::FromQuat(quat::FromEuler(angles));
    origin.SetTranslation(position);
    vignette->SetOrigin(origin);
    // The vignette takes over its parent's context before it plays, since its commands rely on it:
    // CcSetCutsceneOriginToLocator, for one, does nothing while worldIndex is negative.
    if (parent != nullptr) {
        instance.domain = parent->domain;
        instance.teamTypeOverride = parent->teamTypeOverride;
        instance.CopyActorTable(*parent);
        instance.worldIndex = parent->worldIndex;
    }
    // Every condition must hold: a vignette without a parent, or under a parent that cannot be
    // skipped, is not skippable, and neither is one that plays forever or is marked as never
    // skippable.
    instance.skippable =
        parent != nullptr && parent->skippable && !instance.playForever && !instance.canNeverBeSkipped;
    // Comes last, because the origin, actors, world and skippable flag have to be in place once
    // the vignette's commands begin to run.
    manager->PlayCutscene(*vignette, false);
}

CcPlayVignette::~CcPlayVignette() {
    CutsceneManager* manager = CutsceneManager::Get();
    if (!started || watched == nullptr || manager == nullptr)
        return;
    CutsceneRef* vignette = watched;
    // Done even when the vignette is to keep running, as the manager would otherwise hold a
    // pointer to a destroyed command. It also comes before Skip and StopCutsceneAt, so that
    // notices caused by them do not reach an object in mid-destruction.
    manager->RemoveListener(*this);
    watched = nullptr;
    const int32_t index = manager->EntryIndex(vignette);
    // The index is checked before the vignette pointer is followed: a negative one means the
    // manager no longer lists the entry.
    if (!stopOnCutsceneEnd || index < 0)
        return;
    const int32_t state = manager->StateOf(vignette);
    // Only a vignette that is waiting for its fade or playing is skipped before it is stopped; in
    // other states it is just stopped.
    if (state == CutsceneManager::kWaitingForFade || state == CutsceneManager::kPlaying) {
        Cutscene& instance = vignette->Instance();
        instance.UpdateSkippable();
        instance.Skip();
    }
    manager->StopCutsceneAt(uint32_t(index), true);
}

// ---- The Flash movie.

void CcPlayFlashMovie::Start() {
    FlashManager* flash = FlashManager::Get();
    // During a skip no movie is created at all; movie is then not set, and the destructor has
    // nothing to release.
    if (skipFlag || flash == nullptr || !flashMovie.IsValid())
        return;
    FlashMovieInstance* created = flash->CreateMovie(flashMovie, kMovieTextureClass, true);
    if (created == nullptr)
        return;
    movie = flash->LoadMovie(false, kFlashDefaultLayer, created, flashMovie);
    if (movie == nullptr)
        return;
    // Taken only after CreateMovie and LoadMovie have returned, and held to the end of Start, so
    // the settings below are changed as one group under the Flash lock.
    OsLock lock(FlashLock());
    movie->updateGroup = kFlashGroupFrame;
    movie->SetVisible(true);
    movie->takesInput = unsetFlag != 0;
    movie->SetTransparentBackground(transparent);
}

CcPlayFlashMovie::~CcPlayFlashMovie() {
    // Tests movie rather than the started flag, because a started command may have no movie: the
    // skip case and a failed load both return early from Start.
    if (movie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(movie, false);
    movie = nullptr;
}

// ---- The tutorial card.

void CcShowTutorialCard::Start() {
    if (cardName.IsEmpty())
        return;
    // A skipped command only leaves the name behind. There is a single slot, so when several card
    // commands are skipped in one run, the last one to start replaces the others.
    if (skipFlag) {
        // The manager shows it once the skip has run.
        CutsceneHelpers::Instance().pendingTutorialCard = cardName;
        return;
    }
    if (GameRules* rules = GameRules::Current())
        rules->Cards().ShowTutorialCard(cardName);
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RaiseSkipLockout(kCloseLockout);
}

// ---- The HUD.

void CcToggleHUD::Start() {
    if (Hud* hud = Hud::GetLocal()) {
        hud->AddHider();
        // Set only when a hider was really added. The destructor relies on it to keep AddHider and
        // RemoveHider paired: with no local HUD at Start, a later removal would take away a hider
        // that this command never added.
        applied = true;
    }
}

CcToggleHUD::~CcToggleHUD() {
    if (!started || !applied)
        return;
    if (Hud* hud = Hud::GetLocal())
        hud->RemoveHider();
}

}  // namespace Yx
