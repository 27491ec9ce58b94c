// One run of a cutscene instance: actors, preparation, the step, skipping
// and the clean-up.
#include <cstdint>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// Shot clumps are requested this many frames (30 per second) ahead.
constexpr int64_t kShotFramesAhead = 100;
// Commands starting within this many seconds preload when a run is prepared.
constexpr float kPrepareAhead = 6.0f;
// Handed to Preload for every early command alike, in place of the time really left before its
// start.
constexpr float kPrepareUntilStart = 1000000000.0f;
constexpr int kShotRequestClass = 2;

// Whole frames of t seconds, toward zero, in 64 bits: huge or negative
// times never wrap.
int64_t FramesOf(float seconds) {
    // Works in double and truncates: 2.5 seconds gives 75 frames, -0.05 gives -1.
    const double frames = double(seconds) * 30.0;
    // The negated test also catches NaN, which ends up at the negative bound. Halving the limits
    // leaves room for the caller to add kShotFramesAhead without overflow.
    if (!(frames > -9.0e18 && frames < 9.0e18))
        return frames > 0.0 ? INT64_MAX / 2 : INT64_MIN / 2;
    return int64_t(frames);
}

// The entity of handle when it exists and is not being destroyed.
Entity* Live(EntityRef& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr && !entity->IsDestroyed() ? entity : nullptr;
}

}  // namespace

// Slides with the run's time: at 2.0 seconds with a step of 0.5 the window is frames 160 to 175.
// As the next step begins where this one ended, consecutive windows share a boundary frame and
// leave no gap.
void ShotFrameWindow(float time, float dt, int64_t* first, int64_t* last) {
    *first = kShotFramesAhead + FramesOf(time);
    *last = kShotFramesAhead + FramesOf(time + dt);
}

// ---- CutsceneClump

CutsceneClump::~CutsceneClump() {
    for (RsClumpInstance* instance : instances)
        if (instance != nullptr) {
            // Gives back the reference taken in CopyShotsAndCreateInstances before the instance is
            // deleted.
            instance->AddRef(-1);
            delete instance;
        }
}

// Builds instances parallel to shots, index for index. A shot that yields no clump keeps a null
// slot, which RequestFrames and the destructor pass over.
void CutsceneClump::CopyShotsAndCreateInstances(const CutsceneClump& source) {
    shots = source.shots;
    preloadTime = 150;
    instances.Resize(shots.Count());
    for (uint32_t i = 0; i < shots.Count(); ++i) {
        RsClumpInstance* instance = nullptr;
        if (!shots[i].clump.IsEmpty())
            instance = RsClumpInstance::CreateByName(shots[i].clump.CStr());
        // The shot's text is only a fallback, tried when the name is empty or gives no instance.
        if (instance == nullptr && !shots[i].clumpText.IsEmpty())
            instance = RsClump::CreateImmediate(shots[i].clumpText.CStr());
        if (instance != nullptr)
            instance->AddRef(1);
        instances[i] = instance;
    }
}

// Both ends are inclusive, so a shot on the boundary of two windows is requested twice rather than
// missed.
void CutsceneClump::RequestFrames(int64_t first, int64_t last) {
    for (uint32_t i = 0; i < shots.Count() && i < instances.Count(); ++i) {
        const int64_t frame = int64_t(shots[i].frame);
        if (instances[i] != nullptr && frame >= first && frame <= last)
            instances[i]->Request(kShotRequestClass);
    }
}

// ---- Actors and groups

Cutscene::~Cutscene() {
    Cleanup();
    delete timeline;
    timeline = nullptr;
}

// Rebinding a known name replaces its entity in place, so a name has one row and keeps its index
// for ActorAt.
void Cutscene::BindActor(const Name& actor, Entity* entity) {
    for (Actor& bound : m_actors)
        if (bound.name == actor) {
            bound.entity.Set(entity);
            return;
        }
    m_actors.PushBack(Actor{actor, EntityRef(entity)});
}

Entity* Cutscene::BoundActor(const Name& actor) const {
    for (const Actor& bound : m_actors)
        if (bound.name == actor)
            return bound.entity.Peek();
    return nullptr;
}

Entity* Cutscene::GetActor(const Name& actor) {
    Entity* entity = BoundActor(actor);
    // An actor on its way out is cast as no actor.
    if (entity != nullptr && entity->IsDestroyed())
        entity = nullptr;
    // Runs for a null entity too, so the helpers decide what an unbound or dying actor resolves
    // to.
    return CutsceneHelpers::Instance().ResolveActorEntity(entity);
}

Entity* Cutscene::UnbindActor(const Name& actor) {
    for (uint32_t i = 0; i < m_actors.Count(); ++i)
        if (m_actors[i].name == actor) {
            Entity* entity = m_actors[i].entity.Peek();
            m_actors.RemoveAt(i);
            return entity;
        }
    return nullptr;
}

Entity* Cutscene::ActorAt(uint32_t index) const {
    return index < m_actors.Count() ? m_actors[index].entity.Peek() : nullptr;
}

void Cutscene::CopyActorTable(const Cutscene& source) {
    if (&source != this)
        m_actors = source.m_actors;
}

// Appends to what the list already holds. A list that isn't empty makes EnterCutsceneMode detach
// the players and collect entities to hide.
void Cutscene::ResetNonActorTypes() {
    for (const char* type : kDefaultNonActorTypes)
        nonActorTypes.PushBack(Name::Intern(type));
}

// The flag means enabled, despite the method's name: passing false for group 3 adds 3 to the list,
// passing true takes it out. Checking the index first keeps each ID in the list once, so a single
// removal is enough.
void Cutscene::SetGroupDisabled(uint32_t groupID, bool enabled) {
    const int32_t index = disabledGroups.Find(groupID);
    if (enabled && index >= 0)
        disabledGroups.RemoveAt(uint32_t(index));
    else if (!enabled && index < 0)
        disabledGroups.PushBack(groupID);
}

bool Cutscene::IsEnabled(const CutsceneCommand& command) const {
    // Group 0 can't be disabled, and a CcCreateLightingGroup command runs even when its own group
    // is.
    return command.groupID == 0 || CutsceneTypeIs(command, "CcCreateLightingGroup") ||
           !IsGroupDisabled(command.groupID);
}

// ---- The run

void Cutscene::PrepareRun() {
    // An existing preload table is kept, so preparing again before Cleanup creates no second set
    // of instances.
    if (clumpPreload == nullptr && preloadTable.IsValid()) {
        if (const CutsceneClump* table = preloadTable.GetOrLoad()) {
            clumpPreload = new CutsceneClump;
            if (clumpPreload != nullptr) {
                clumpPreload->CopyShotsAndCreateInstances(*table);
                // Covers the opening shots: the window in Update starts 100 frames ahead, so from
                // time 0 it would never reach frames 0 to 99.
                clumpPreload->RequestFrames(0, kShotFramesAhead);
            }
        }
    }
    if (timeline == nullptr)
        return;
    // Makes Cleanup end the run even if no command has started, since the preloads below may
    // already have taken effect.
    timeline->runPrepared = true;
    for (CutsceneCommand* command : timeline->commands)
        if (command->startTime <= kPrepareAhead && IsEnabled(*command))
            command->Preload(kPrepareUntilStart, false);
}

void Cutscene::HideActors() {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    for (Actor& actor : m_actors) {
        Entity* entity = Live(actor.entity);
        // Only an actor that joined its world in this very tick is hidden; one that was there
        // earlier stays visible. The next Update shows it again.
        if (entity == nullptr || entity->GetWorld() == nullptr ||
            entity->TickJoined() != entity->GetWorld()->ElapsedTicks())
            continue;
        helpers.Hide(*entity);
        unhideNextUpdate.PushBack(EntityRef(entity));
    }
}

void Cutscene::Update(float dt) {
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    // Comes before the timeline check, so hidden actors return even when there is nothing to step.
    for (EntityRef& handle : unhideNextUpdate)
        if (Entity* entity = Live(handle))
            helpers.Unhide(*entity);
    unhideNextUpdate.Clear();
    if (timeline == nullptr)
        return;
    if (clumpPreload != nullptr) {
        int64_t first = 0;
        int64_t last = 0;
        // Taken before the step, while timeline->time is still the start of the interval that dt
        // covers.
        ShotFrameWindow(timeline->time, dt, &first, &last);
        clumpPreload->RequestFrames(first, last);
    }
    timeline->Step(*this, dt);
    // The index moves on only when a follower stays, because a removal brings the next one into
    // the same slot.
    for (uint32_t i = 0; i < presentationFollowers.Count();) {
        if (presentationFollowers[i]->StepPresentation(dt))
            ++i;
        else
            presentationFollowers.RemoveAt(i);
    }
}

void Cutscene::AddPresentationFollower(CutscenePresentationFollower* follower) {
    // A duplicate would be stepped twice per update. The list doesn't own its followers: Cleanup
    // clears it without deleting them.
    if (follower != nullptr && presentationFollowers.Find(follower) < 0)
        presentationFollowers.PushBack(follower);
}

void Cutscene::RemovePresentationFollower(CutscenePresentationFollower* follower) {
    const int32_t index = presentationFollowers.Find(follower);
    if (index >= 0)
        presentationFollowers.RemoveAt(uint32_t(index));
}

bool Cutscene::HasReachedEnd() const {
    // The ended flag wins even over playForever; otherwise a run without a timeline counts as
    // finished unless it plays forever.
    if (ended)
        return true;
    return !playForever && (timeline == nullptr || timeline->HasRunThrough());
}

void Cutscene::Skip() {
    if (!skippable)
        return;
    if (timeline != nullptr)
        timeline->MarkSkipping();
    skipping = true;
    // Without this HasReachedEnd would stay false for a looping run, however far the skip stepped
    // it. Nothing is stepped here; the caller does that.
    playForever = false;
}

void Cutscene::Cleanup() {
    if (timeline != nullptr && (timeline->runPrepared || timeline->nextStart > 0)) {
        // The scope spans both EndRun and the deletion, so this cutscene is still the current one
        // while the commands undo their work.
        CurrentCutscene scope(this);
        timeline->EndRun(*this);
        // The commands go last first, each undoing its records.
        delete timeline;
        timeline = nullptr;
    }
    // A timeline that never ran (a resource's) has nothing to end or undo.
    delete timeline;
    timeline = nullptr;
    delete clumpPreload;
    clumpPreload = nullptr;
    // During a restart the mode stays on, so the letterbox, hidden entities and camera aren't
    // restored between the two runs. Otherwise it is left only after the commands are gone.
    if (inCutsceneMode && !CutsceneHelpers::Instance().restarting)
        LeaveCutsceneMode();
    disabledGroups.Clear();
    presentationFollowers.Clear();
    defaultLightingGroup = 0;
}

}  // namespace Yx
