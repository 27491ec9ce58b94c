// The scripts' steering of entities and players: velocities and facings,
// the turrets and AI through the mission's gameplay seam, the abilities and
// the downed switch of every player, the fresh start at a location, and the
// video subtitle and frame queries.
//
// Lock-step: players are walked in index order; the video frame is this
// machine's and a Game-world script must not branch on it.
#include <cmath>
#include <cstdint>

#include "core/trace.h"
#include "cutscene/vid_subtitles.h"
#include "game/player/co_controller_slave_player.h"
#include "game/player/video_subtitle_seam.h"
#include "game/player/world_script_support.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_gameplay_seams.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/rules_level_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

// game.SuggestAttackTarget's weight when none is given.
constexpr float kDefaultSuggestWeight = 0.7f;

// The subtitle resources of the data; the frame stays the video
// subsystem's (0 until it installs a source).
class ResourceVideoSubtitles : public VideoSubtitleSource {
public:
    // Tells three outcomes apart: a name that does not resolve, a valid reference whose data is
    // not there, and 0 for success. Success may still add no entries, which GetVideoSubtitles
    // reports separately. Entries are appended, so the caller passes an empty array.
    int32_t Lookup(const char* name, Array<VideoSubtitleEntry>& out) const override {
        const VidSubtitlesRef ref = VidSubtitlesRef::Resolve(name);
        if (!ref.IsValid())
            return kNoReference;
        const VidSubtitles* subtitles = ref.Get();
        if (subtitles == nullptr)
            return kNotLoaded;
        for (const VidSubtitle& subtitle : subtitles->subtitles)
            out.PushBack(VideoSubtitleEntry{String(subtitle.lineCode.GetName()), double(subtitle.startFrame),
                                            double(subtitle.length)});
        return 0;
    }
};

const ResourceVideoSubtitles g_defaultVideoSubtitles;
// Null means that the default source above is used; GetVideoSubtitleSource makes that choice on
// each call.
const VideoSubtitleSource* g_videoSubtitles = nullptr;

// Arguments: entity, x, y, z, and an optional flag saying that the velocity is in the body's own
// frame.
int SetVelocity(lua_State* L) {
    if (!world_script::CountIn(L, 4, 5))
        return 0;
    Entity* entity = LuaFindEntity(L, 1);
    auto* physics = entity != nullptr ? RTTICast<CoPhysics>(entity->GetCachedComponent(kEntityCache_Physics)) : nullptr;
    vec3 velocity = world_script::VectorArg(L, 2);
    // Checked before the rotation, so a refused call leaves the body's velocity as it was.
    if (physics == nullptr || !world_script::RequireFinite(velocity, "game.SetVelocity"))
        return 0;
    // With the flag, a body turned half way round about Y gets (0, 0, -5) from an argument of (0,
    // 0, 5).
    if (world_script::FlagArgOr(L, 5, false))
        velocity = quat::Rotate(velocity, physics->GetAbsOrientation());
    physics->SetVelocity(velocity);
    return 0;
}

int SetAbsOrientationFromForward(lua_State* L) {
    if (!world_script::CountIn(L, 4, 4))
        return 0;
    Entity* entity = LuaFindEntity(L, 1);
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const vec3 forward = world_script::VectorArg(L, 2);
    if (transform == nullptr || !world_script::RequireFinite(forward, "game.SetAbsOrientationFromForward"))
        return 0;
    // A zero vector has no direction to build a rotation from, so the entity keeps its facing and
    // the script gets a warning. Other lengths go to LookRotation as they are.
    if (forward.LengthSquared() == 0.0f) {
        Trace::Printf(TT_Lua, TL_Warning, "game.SetAbsOrientationFromForward: a zero forward vector has no facing");
        return 0;
    }
    transform->SetAbsOrientation(quat::LookRotation(forward, vec3(0.0f, 1.0f, 0.0f)));
    return 0;
}

int SuggestAttackTarget(lua_State* L) {
    if (!world_script::CountIn(L, 2, 3))
        return 0;
    Entity* agent = LuaFindEntity(L, 1);
    Entity* target = LuaFindEntity(L, 2);
    const float weight = lua_gettop(L) >= 3 ? LuaNumberToFloat(lua_tonumber(L, 3)) : kDefaultSuggestWeight;
    const MissionGameplaySeams& seams = GetMissionGameplaySeams();
    // The null tests come first because the seam takes references. A non-finite weight or an agent
    // without an AI controller drops the suggestion without a message.
    if (agent != nullptr && target != nullptr && std::isfinite(weight) && seams.HasAIController(*agent))
        seams.SuggestAttackTarget(*agent, *target, weight, vec3(0.0f, 0.0f, 0.0f));
    return 0;
}

// The ground turret of the argument, or null.
Entity* TurretArg(lua_State* L) {
    // Checks the argument count on behalf of its three callers, so a wrong count, an unknown
    // entity and an entity without a ground turret all end as null and the call does nothing.
    Entity* entity = world_script::CountIn(L, 1, 1) ? LuaFindEntity(L, 1) : nullptr;
    return entity != nullptr && GetMissionGameplaySeams().HasGroundTurret(*entity) ? entity : nullptr;
}

int RetractSpawner(lua_State* L) {
    if (Entity* turret = TurretArg(L))
        GetMissionGameplaySeams().Retract(*turret);
    return 0;
}

int StartAttackAnim(lua_State* L) {
    if (Entity* turret = TurretArg(L))
        GetMissionGameplaySeams().StartAttackAnim(*turret);
    return 0;
}

int StopAttackAnim(lua_State* L) {
    if (Entity* turret = TurretArg(L))
        GetMissionGameplaySeams().StopAttackAnim(*turret);
    return 0;
}

// The simulated controllers of the current rules' players, in index order.
void CollectPlayerControllers(Array<CoControllerSlavePlayer*>& out) {
    Array<Entity*> players(kMEMTAG_Gameplay);
    world_script::CollectLivePlayers(players);
    // Players without such a controller are left out, so a position in out is not a player index.
    for (Entity* player : players)
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(player))
            out.PushBack(controller);
}

int SetAllPlayersCanBeKilled(lua_State* L) {
    if (!world_script::CountIn(L, 1, 1))
        return 0;
    // Acts on the players alive at the time of the call; nothing is remembered here for one who
    // appears later.
    Array<CoControllerSlavePlayer*> controllers(kMEMTAG_Gameplay);
    CollectPlayerControllers(controllers);
    for (CoControllerSlavePlayer* controller : controllers)
        controller->canBeDowned = LuaToBool(L, 1);
    return 0;
}

int SetAllPlayersAbility(lua_State* L) {
    if (!world_script::CountIn(L, 2, 2))
        return 0;
    // Both arguments are read once before the walk, so each player gets the same change.
    const int32_t ability = LuaToIntOrPointer(L, 1);
    const bool enable = LuaToBool(L, 2);
    Array<CoControllerSlavePlayer*> controllers(kMEMTAG_Gameplay);
    CollectPlayerControllers(controllers);
    for (CoControllerSlavePlayer* controller : controllers) {
        if (enable)
            controller->EnableAbilities(ability);
        else
            controller->DisableAbilities(ability);
    }
    return 0;
}

// The player-start type: a number (truncated) or a light userdata's value
// through intptr_t; 0 for anything else.
int32_t PlayerStartTypeArg(lua_State* L) {
    // The test is on the exact Lua type, so a numeric string such as "3" gives 0 although Lua
    // could convert it.
    if (lua_type(L, 1) == LUA_TNUMBER || lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        return LuaToIntOrPointer(L, 1);
    return 0;
}

// Arguments: start type, start set, and an optional third that is accepted but not read. The steps
// run in a fixed order: reset the mission state, choose the set, move the players, record the
// mission, then restart the root mission.
int FreshStartAtLocation(lua_State* L) {
    if (!world_script::CountIn(L, 2, 3))
        return 0;
    GameRules* rules = GameRules::Current();
    GameSession* session = GetCurrentGameSession();
    // Before the gateway exists the players and the mission are still
    // being made.
    if (rules == nullptr || session == nullptr || session->Gateway() == nullptr)
        return 0;
    const int32_t type = PlayerStartTypeArg(L);
    const int32_t set = LuaNumberToInt(lua_tonumber(L, 2));
    // Other kinds of rules skip this step and still get the new set and positions.
    if (auto* mission = RTTICast<VantorRules>(rules))
        mission->FreshStart();
    // Must come before the loop: GetPlayerStartTransform is given the type and the player index
    // but not the set.
    rules->ChangePlayerStartSet(set);
    for (uint32_t i = 0; i < rules->PlayerCount(); ++i) {
        vec3 position;
        quat orientation;
        rules->GetPlayerStartTransform(position, orientation, type, int32_t(i));
        Entity* player = rules->GetPlayerEntity(int32_t(i));
        CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
        // One player without an entity or transform does not stop the others from being moved.
        if (transform == nullptr)
            continue;
        transform->SetAbsPosition(position);
        // Called after the move, so that the controller finds the player at the new start.
        if (CoControllerSlavePlayer* controller = CoControllerSlavePlayer::Of(player))
            controller->StoreFreshStartPosition();
    }
    SetupData& setup = session->Setup();
    // The mission is looked up from the map, start type and set together. It is written before the
    // root mission resumes below, so the setup data already names the new mission by then.
    setup.Game().missionID = int32_t(GetRulesLevelList().FindMissionByStart(uint32_t(setup.Game().mapID), type, set));
    if (Mission* root = rules->GetRootMission()) {
        // The old sub-missions and notifications are cleared before the resume, so that nothing of
        // the earlier run is carried into it.
        root->EndAllSubMissions();
        root->RetireAllNotifications();
        root->ResumeAfterLoad();
    }
    return 0;
}

// Three values per entry: the stack is grown for them first.
int GetVideoSubtitles(lua_State* L) {
    if (!world_script::CountIn(L, 1, 1))
        return 0;
    // Returns either one number, the status, or three values per subtitle. A script can tell them
    // apart by the first value, which is a string when there are subtitles.
    const char* name = LuaGetResourceName(L, 1);
    Array<VideoSubtitleEntry> entries(kMEMTAG_Gameplay);
    const int32_t result =
        name != nullptr ? GetVideoSubtitleSource().Lookup(name, entries) : VideoSubtitleSource::kNoReference;
    // An empty success gets its own status number; returning zero values would look to the script
    // like a call with a wrong argument count.
    if (result == 0 && entries.IsEmpty()) {
        lua_pushnumber(L, VideoSubtitleSource::kNoEntries);
        return 1;
    }
    if (result != 0) {
        lua_pushnumber(L, lua_Number(result));
        return 1;
    }
    // Computed in 64 bits because three times a 32-bit count can overflow, and tested against
    // INT32_MAX before the cast to int. Lua promises a C function just 20 free slots, so seven
    // entries, 21 values, could already overrun the stack without lua_checkstack.
    const uint64_t values = uint64_t(entries.Count()) * 3u;
    if (values > uint64_t(INT32_MAX) || !lua_checkstack(L, int(values))) {
        Trace::Printf(TT_Lua, TL_Warning, "game.GetVideoSubtitles: %s has too many entries (%u) for the script stack",
                      name, entries.Count());
        lua_pushnumber(L, VideoSubtitleSource::kNoEntries);
        return 1;
    }
    // Two entries push code, start, length, code, start, length, and the function returns 6. The
    // order is what scripts unpack by.
    for (const VideoSubtitleEntry& entry : entries) {
        lua_pushstring(L, entry.lineCode.CStr());
        lua_pushnumber(L, entry.startFrame);
        lua_pushnumber(L, entry.length);
    }
    return int(values);
}

int GetCurrentVideoFrame(lua_State* L) {
    if (!world_script::CountIn(L, 0, 0))
        return 0;
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    // Static, so the warning appears once per run of the program however many scripts ask. The
    // frame is returned all the same.
    static bool s_warned = false;
    if (game != nullptr && game->IsTicking() && !s_warned) {
        s_warned = true;
        Trace::Printf(TT_Lua, TL_Warning,
                      "game.getCurrentFrame: the video frame is this machine's; the Game world must not branch on it");
    }
    // Scripts get a whole frame number: 12.9 becomes 12.
    lua_pushnumber(L, std::trunc(GetVideoSubtitleSource().FullscreenVideoFrame()));
    return 1;
}

}  // namespace

const VideoSubtitleSource& GetVideoSubtitleSource() {
    return g_videoSubtitles != nullptr ? *g_videoSubtitles : g_defaultVideoSubtitles;
}

// Returns the source that was set before, so a caller can put it back later; null brings back the
// default. The pointer is neither owned nor freed here, so a source must outlive its time as the
// current one.
const VideoSubtitleSource* SetVideoSubtitleSource(const VideoSubtitleSource* source) {
    const VideoSubtitleSource* previous = g_videoSubtitles;
    g_videoSubtitles = source;
    return previous;
}

// Scripts see the quoted names, which can differ from the C++ ones: getCurrentFrame, with a small
// g, runs GetCurrentVideoFrame.
YX_SCRIPT_FUNCTION(game, "SetAllPlayersCanBeKilled", SetAllPlayersCanBeKilled)
YX_SCRIPT_FUNCTION(game, "SetAllPlayersAbility", SetAllPlayersAbility)
YX_SCRIPT_FUNCTION(game, "FreshStartAtLocation", FreshStartAtLocation)
YX_SCRIPT_FUNCTION(game, "SetVelocity", SetVelocity)
YX_SCRIPT_FUNCTION(game, "SetAbsOrientationFromForward", SetAbsOrientationFromForward)
YX_SCRIPT_FUNCTION(game, "SuggestAttackTarget", SuggestAttackTarget)
YX_SCRIPT_FUNCTION(game, "RetractSpawner", RetractSpawner)
YX_SCRIPT_FUNCTION(game, "StartAttackAnim", StartAttackAnim)
YX_SCRIPT_FUNCTION(game, "StopAttackAnim", StopAttackAnim)
YX_SCRIPT_FUNCTION(game, "GetVideoSubtitles", GetVideoSubtitles)
YX_SCRIPT_FUNCTION(game, "getCurrentFrame", GetCurrentVideoFrame)

}  // namespace Yx
