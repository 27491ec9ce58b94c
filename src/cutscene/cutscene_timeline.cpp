// The timeline's step: the clock, starting due commands, updating active
// ones, shots and preloading.
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// A command starts in the step whose clock is within this of its time.
constexpr float kStartSlack = 0.001f;
// Preloading looks this far ahead (seconds).
constexpr float kPreloadAhead = 6.0f;
// A pending preload whose start passed by more than this is dropped.
constexpr float kPreloadLate = 0.00001f;
// Sleeps fall only between passes, so a blocking preload asks for at most 4999 x 2 ms, just under
// ten seconds, besides the time its own calls take.
constexpr int kBlockingPasses = 5000;
constexpr uint32_t kBlockingPassSleepMs = 2;
// The collected entity-creating commands of one step: rarely more.
constexpr uint32_t kCreatedInline = 24;

bool IsStartShot(const CutsceneCommand& command) { return CutsceneTypeIs(command, "CcStartShot"); }
bool IsCreateEntity(const CutsceneCommand& command) { return CutsceneTypeIs(command, "CcCreateEntity"); }

}  // namespace

void CutsceneTimeline::Step(Cutscene& owner, float dt) {
    bool firstStep = nextStart == 0 && time == 0.0f;
    rawTime += dt;
    time = rawTime > 0.0f ? rawTime : 0.0f;
    Preload(owner, false);

    // Active commands are updated before new ones start, so a command started below gets its first
    // Update in a later step. A removal leaves i in place, because another command may now sit at
    // that index.
    for (uint32_t i = 0; i < active.Count();) {
        CutsceneCommand* command = active[i];
        bool finished = command->IsFinished();
        if (!finished) {
            command->Update(dt);
            finished = command->IsFinished();
        }
        if (finished) {
            command->End();
            active.RemoveAt(i);
        } else {
            ++i;
        }
    }

    CutsceneCommand* createdBuffer[kCreatedInline];
    Array<CutsceneCommand*> created(createdBuffer, kCreatedInline);
    const int32_t count = int32_t(commands.Count());
    // The loop stops at the first command that is not due, so commands must be ordered by start
    // time. At time 1.0 one set for 1.0005 starts, while one set for 1.002 waits.
    while (nextStart < count && commands[uint32_t(nextStart)]->startTime <= time + kStartSlack) {
        CutsceneCommand* command = commands[uint32_t(nextStart)];
        // The shot moves on before the command starts, so OnShotBegin reaches the commands of the
        // new shot ahead of this Start.
        if (nextStart == shotEnd)
            AdvanceShot(owner);
        if (owner.IsEnabled(*command)) {
            if (IsCreateEntity(*command))
                created.PushBack(command);
            command->started = true;
            command->Start();
            if (command->IsFinished())
                command->End();
            else
                active.PushBack(command);
        }
        // The blocking load runs after the command that meets this test has been handled; a first
        // step in which none does loads after the loop.
        if (firstStep && (command->GetPriority() >= CutscenePriority::kFirstStepPreload || command->startTime > 0.0f)) {
            FirstStepLoad(owner, created);
            firstStep = false;
        }
        ++nextStart;
    }
    if (firstStep)
        FirstStepLoad(owner, created);
}

void CutsceneTimeline::FirstStepLoad(Cutscene& owner, Array<CutsceneCommand*>& createdEntities) {
    Preload(owner, true);
    for (CutsceneCommand* command : createdEntities)
        if (RsClumpInstance* clump = command->EntityClump())
            clump->LoadAll();
    createdEntities.ClearKeepStorage();
}

// A shot is the half-open range [shotStart, shotEnd), which runs up to the next CcStartShot. With
// those at 0 and 4 of 9 commands and both bounds at 0, the first call gives [0, 4) and the second
// [4, 9).
void CutsceneTimeline::AdvanceShot(Cutscene& owner) {
    for (int32_t i = shotStart; i < shotEnd; ++i)
        if (owner.IsEnabled(*commands[uint32_t(i)]))
            commands[uint32_t(i)]->OnShotEnd();
    shotStart = shotEnd;
    const int32_t count = int32_t(commands.Count());
    if (shotEnd < count) {
        ++shotEnd;
        while (shotEnd < count && !IsStartShot(*commands[uint32_t(shotEnd)]))
            ++shotEnd;
    }
    for (int32_t i = shotStart; i < shotEnd; ++i)
        if (owner.IsEnabled(*commands[uint32_t(i)]))
            commands[uint32_t(i)]->OnShotBegin();
}

void CutsceneTimeline::Preload(Cutscene& owner, bool blocking) {
    if (skipping)
        return;
    const int32_t count = int32_t(commands.Count());
    while (nextPreload < count && commands[uint32_t(nextPreload)]->startTime <= time + kPreloadAhead) {
        CutsceneCommand* command = commands[uint32_t(nextPreload)];
        if (owner.IsEnabled(*command))
            pendingPreload.PushBack(command);
        ++nextPreload;
    }
    // A blocking preload stalls this machine's tick (and so its peers) while
    // its own loads finish; it changes no simulation state and gives up
    // after the passes, playing on with whatever is loaded.
    const CutsceneWaits& waits = GetCutsceneWaits();
    const int passes = blocking ? kBlockingPasses : 1;
    for (int pass = 0; pass < passes && !pendingPreload.IsEmpty(); ++pass) {
        if (blocking) {
            if (pass > 0)
                waits.sleep(kBlockingPassSleepMs);
            waits.serviceResources();
        }
        for (uint32_t i = 0; i < pendingPreload.Count();) {
            CutsceneCommand* command = pendingPreload[i];
            const float untilStart = command->startTime - time;
            // started is tested first, so a running command gets no further Preload call. A late
            // one is still asked once before it goes: at time 3.0 a start of 2.5 gives -0.5, and
            // it is removed whatever Preload answers.
            if (command->started || command->Preload(untilStart, blocking) || untilStart < -kPreloadLate)
                pendingPreload.RemoveAt(i);
            else
                ++i;
        }
    }
}

void CutsceneTimeline::MarkSkipping() {
    skipping = true;
    for (CutsceneCommand* command : commands)
        command->skipFlag = true;
}

void CutsceneTimeline::EndRun(Cutscene& owner) {
    // The flag is cleared at the end, so a second call does nothing and sends no further End or
    // OnShotEnd.
    if (!runPrepared)
        return;
    MarkSkipping();
    if (nextStart > 0) {
        for (CutsceneCommand* command : active)
            command->End();
        // Enabled commands that were never reached get End without Start, with skipFlag already
        // set, so each End must cope with that. While nextStart is still 0, no command is ended at
        // all.
        for (uint32_t i = uint32_t(nextStart); i < commands.Count(); ++i)
            if (owner.IsEnabled(*commands[i]))
                commands[i]->End();
    }
    active.ClearKeepStorage();
    for (int32_t i = shotStart; i < shotEnd && i < int32_t(commands.Count()); ++i)
        if (owner.IsEnabled(*commands[uint32_t(i)]))
            commands[uint32_t(i)]->OnShotEnd();
    runPrepared = false;
}

}  // namespace Yx
