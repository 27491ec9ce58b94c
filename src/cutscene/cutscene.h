// Cutscene: one authored cutscene (the "Ctsn" resource) and, as a copy of
// it, one playing run; CutsceneTimeline: its sorted commands and the clock
// that starts them; CutsceneClump: the shot-by-shot clumps ("CClmp") that a
// run streams in ahead of the camera.
//
// A run: Instantiate copies the resource (its own timeline clone),
// PrepareRun starts streaming, the Game tick calls Update, the camera
// commands call EnterCutsceneMode, and Cleanup (also run by the destructor)
// ends the commands, undoes what they changed and leaves cutscene mode.
// Every operation that runs commands expects the instance to be
// CutsceneHelpers' current cutscene (the manager, or a CurrentCutscene
// scope, sets it).
//
// Lock-step: a run advances in the Game world's tick on every peer alike.
// Actors are walked in binding order and held by handle, never by address;
// what only one machine knows (what is loaded, the local camera) changes no
// Game-world value.
//
// Ownership: a Cutscene owns its timeline, which owns its commands, and its
// shot clump copy. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/string.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class CutsceneCommand;
class Cutscene;
class Domain;
class Entity;
class RsClumpInstance;
class TextInputDataStream;
class TextOutputDataStream;

// The shot clumps of a cutscene: the "CClmp" resource.
class CutsceneClump : public Object {
    YX_RECORD_DECLARE(CutsceneClump)
public:
    struct Shot : public Object {
        YX_RECORD_DECLARE(Shot)
    public:
        static const AttributeList& GetAttributeList();
        // Frames at 30 per second of cutscene time.
        uint32_t frame = 0;
        // A clump of "Data/Main.Clumps", else ClumpText builds one.
        String clump;
        // A bracketed resource list ("[name:Type, ...]").
        String clumpText;
    };

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    CutsceneClump() = default;
    // Releases the users of the clump instances.
    ~CutsceneClump();
    CutsceneClump(const CutsceneClump&) = delete;
    CutsceneClump& operator=(const CutsceneClump&) = delete;

    // Copies the shots of source and makes one clump instance per shot
    // (null where neither name nor text gives one), each with one user.
    void CopyShotsAndCreateInstances(const CutsceneClump& source);
    // Requests, at priority class 2, the instances of the shots whose frame
    // lies in [first, last] (64-bit: no bound wraps).
    void RequestFrames(int64_t first, int64_t last);
    RsClumpInstance* InstanceAt(uint32_t shot) const { return shot < instances.Count() ? instances[shot] : nullptr; }

    Array<Shot> shots{kMEMTAG_Cutscene};
    // Kept with the record; streaming looks a fixed 100 frames ahead.
    uint32_t preloadTime = 150;
    // Run-time only: one per shot, null where no clump was found.
    Array<RsClumpInstance*> instances{kMEMTAG_Container};
};

class CutsceneTimeline : public RTTIObject {
    YX_RTTI_DECLARE(CutsceneTimeline)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Cutscene);
    static const AttributeList& GetAttributeList();

    CutsceneTimeline() = default;
    // Destroys the commands last first (their undo records with them).
    ~CutsceneTimeline() override;
    CutsceneTimeline(const CutsceneTimeline&) = delete;
    CutsceneTimeline& operator=(const CutsceneTimeline&) = delete;

    // A new timeline with clones of the commands in the same order; a
    // command that cannot be cloned is left out.
    CutsceneTimeline* Clone() const;
    // Orders commands by (start time, priority, index): the index keeps
    // equal keys in file order on every peer.
    void SortCommands();
    // The step of the run's clock by dt seconds (the instance's Update).
    void Step(Cutscene& owner, float dt);
    // Non-blocking or blocking preload of the commands within 6 s.
    void Preload(Cutscene& owner, bool blocking);
    // The end-of-run calls: the skip flags, End on the active and the
    // unreached enabled commands (when any was reached), OnShotEnd on the
    // current shot.
    void EndRun(Cutscene& owner);
    // Sets Skipping and every command's skip flag.
    void MarkSkipping();
    bool HasRunThrough() const { return active.IsEmpty() && nextStart >= int32_t(commands.Count()); }

    Array<CutsceneCommand*> commands{kMEMTAG_Cutscene};
    // ---- Run-time state (not reflected).
    Array<CutsceneCommand*> active{kMEMTAG_Container};
    Array<CutsceneCommand*> pendingPreload{kMEMTAG_Container};
    float rawTime = -1.0f / 60.0f;
    // The cutscene clock in seconds: rawTime, never below 0.
    float time = 0.0f;
    int32_t nextStart = 0;
    int32_t nextPreload = 0;
    int32_t shotStart = 0;
    int32_t shotEnd = 0;
    bool runPrepared = false;
    bool skipping = false;

private:
    void AdvanceShot(Cutscene& owner);
    void FirstStepLoad(Cutscene& owner, Array<CutsceneCommand*>& createdEntities);
};

// Presentation a command hands its run (a sound following its actor):
// stepped after each timeline step until it answers false. The end rule
// never waits for one, so what only this machine plays cannot change when a
// run ends. The run does not own it; its command withdraws it when
// destroyed.
class CutscenePresentationFollower {
public:
    virtual ~CutscenePresentationFollower() = default;
    // false: done, and the run lets go of it.
    virtual bool StepPresentation(float dt) = 0;
};

class Cutscene : public Object {
    YX_RECORD_DECLARE(Cutscene)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The eight default non-actor type names.
    static constexpr const char* kDefaultNonActorTypes[8] = {
        "Unit",   "AIAvatar", "AvatarVehicle", "MissionSpotlight", "SecondaryMissionSpotlight", "RaceSpotlight",
        "Animal", "NPC"};

    Cutscene() = default;
    // Runs Cleanup first.
    ~Cutscene();
    Cutscene(const Cutscene&) = delete;
    Cutscene& operator=(const Cutscene&) = delete;

    // ---- The resource (text, load pass, instances).
    // Reads one record (type name optional, then the block) into record, or
    // into a new one when record is null (the caller owns it); null when
    // nothing could be read.
    static Cutscene* Read(TextInputDataStream& stream, Cutscene* record);
    static bool Write(TextOutputDataStream& stream, const Cutscene* record);
    // What the reader mends (dropped elements, non-finite start times),
    // then the sort and the derived CutsceneMode.
    void AfterRead(TextInputDataStream* stream);
    // The load pass: sort, each command's OnLoad with this record current,
    // CutsceneMode derived from the camera commands.
    void PostLoad();
    // A new playable instance of this resource (the caller owns it).
    Cutscene* Instantiate() const;
    // Makes this a fresh run of resource: copies its attributes, a clone of
    // its timeline, and the placement and world of source's run state.
    void CopyForRun(const Cutscene& resource);

    // ---- Actors and groups.
    // Binds actor to entity, replacing an earlier binding; null unbinds.
    void BindActor(const Name& actor, Entity* entity);
    // The bound entity passed through CutsceneHelpers::ResolveActorEntity;
    // null when unbound, gone or being destroyed.
    Entity* GetActor(const Name& actor);
    // The bound entity as it is, or null.
    Entity* BoundActor(const Name& actor) const;
    // Unbinds actor; answers the entity it was bound to (or null).
    Entity* UnbindActor(const Name& actor);
    uint32_t ActorCount() const { return m_actors.Count(); }
    // The entity of the index-th binding in binding order (null if gone).
    Entity* ActorAt(uint32_t index) const;
    void CopyActorTable(const Cutscene& source);
    void ResetNonActorTypes();
    // enabled false adds groupID to the disabled groups, true removes it.
    void SetGroupDisabled(uint32_t groupID, bool enabled);
    bool IsGroupDisabled(uint32_t groupID) const { return disabledGroups.Find(groupID) >= 0; }
    // Whether command takes part in this run (its group is not disabled).
    bool IsEnabled(const CutsceneCommand& command) const;

    // ---- The run.
    void AddPresentationFollower(CutscenePresentationFollower* follower);
    void RemovePresentationFollower(CutscenePresentationFollower* follower);
    void PrepareRun();
    // Hides the bound actors created in their world's current tick until
    // the next Update.
    void HideActors();
    // One step of dt seconds.
    void Update(float dt);
    // Ended by CcEndCutscene, or run through unless PlayForever.
    bool HasReachedEnd() const;
    void EnterCutsceneMode();
    void Skip();
    void UpdateSkippable() { skippable = !(playForever || canNeverBeSkipped); }
    // Ends the run; safe to call twice.
    void Cleanup();

    // ---- Attributes.
    Name name;
    Name soundGroup;
    // Extra plays after the first; negative: 2147483647.
    int32_t loopCount = 0;
    String notes;
    CutsceneTimeline* timeline = nullptr;
    // Derived: the timeline moves the camera.
    bool cutsceneMode = false;
    // Derived by the lighting-group command's OnLoad.
    uint32_t defaultLightingGroup = 0;
    RsRef<CutsceneClump> preloadTable;

    // ---- Run-time state.
    Matrix44 originMatrix = Matrix44::Identity();
    quat originRotation = quat::Identity();
    Array<Name> nonActorTypes{kMEMTAG_Container};
    Array<EntityRef> unhideNextUpdate{kMEMTAG_Container};
    Array<EntityRef> hiddenNonActors{kMEMTAG_Container};
    Array<uint32_t> disabledGroups;
    Array<CutscenePresentationFollower*> presentationFollowers{kMEMTAG_Container};
    CutsceneClump* clumpPreload = nullptr;
    // Where created actors go (null: the known domain GameMission).
    Domain* domain = nullptr;
    // Team forced on created actors; -2: none.
    int32_t teamTypeOverride = -2;
    // The simulation world of created actors and the non-actor search.
    int32_t worldIndex = 0;
    // A vignette's run: the resources (RsRef values) of the runs whose
    // vignette commands started it, nearest first; none for a run that no
    // vignette command started.
    Array<uint32_t> vignetteParents;
    bool ended = false;
    bool skippable = false;
    bool skipping = false;
    bool playForever = false;
    bool shutPlayerUp = true;
    bool detachPlayer = true;
    bool canNeverBeSkipped = false;
    bool inCutsceneMode = false;
    bool letterbox = true;
    bool snapCamerasOnCleanUp = true;

private:
    void LeaveCutsceneMode();

    // The actor table in binding order: walks never depend on addresses.
    struct Actor {
        Name name;
        EntityRef entity;
    };
    Array<Actor> m_actors{kMEMTAG_Container};
};

using CutsceneResRef = RsRef<Cutscene>;

// The frames (30 per second) of shot clumps to request in a step from time
// to time + dt seconds: 100 frames ahead, whole frames toward zero, in 64
// bits so that no time wraps.
void ShotFrameWindow(float time, float dt, int64_t* first, int64_t* last);

}  // namespace Yx
