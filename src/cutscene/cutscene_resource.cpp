// The cutscene resources: the reflected records, their text form, the load
// pass and the copy a run plays.
#include <algorithm>
#include <cmath>
#include <new>

#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "resources/rs_text_record.h"

namespace Yx {

// Turns cutscene text into playable data and makes the separate copy that each run uses. A record
// is read through its attribute list, then AfterRead drops unusable commands, repairs start times,
// sorts the timeline and works out the cutscene mode. PostLoad repeats that pass and then lets
// each command load itself. Instantiate clones the timeline for a run, so a run's commands are its
// own objects. A timeline owns its commands and deletes them with itself.
YX_RECORD_DEFINE(Cutscene)
YX_RECORD_DEFINE(CutsceneClump)
YX_RECORD_DEFINE(CutsceneClump::Shot)
YX_RTTI_DEFINE(CutsceneTimeline, RTTIObject)

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kCutsceneDeclaredSize = 240;
constexpr uint32_t kCutsceneClumpDeclaredSize = 28;

// Wraps the member function in a free function, because RsTextRecord takes its after-read step as
// a function address in a template argument. CutsceneClump registers without one, as it has
// nothing to derive.
void AfterReadCutscene(Cutscene& cutscene, TextInputDataStream& stream) { cutscene.AfterRead(&stream); }

}  // namespace

// ---- Reflection

const AttributeList& Cutscene::GetAttributeList() {
    // The holder is a function-local static, so the returned reference stays valid after the call.
    static AttributeListHolder holder;
    return holder.Get<Cutscene, Object>([](AttributeDeclarer<Cutscene>& d) {
        d.Member("Name", &Cutscene::name);
        d.Member("SoundGroup", &Cutscene::soundGroup);
        d.Member("LoopCount", &Cutscene::loopCount);
        d.Member("Notes", &Cutscene::notes);
        d.Member("Timeline", &Cutscene::timeline);
        // Derived by the load pass: written, never read.
        d.Member("CutsceneMode", &Cutscene::cutsceneMode, true).ClearFlags(kATTR_Read);
        d.Member("DefaultLightingGroup", &Cutscene::defaultLightingGroup, true).ClearFlags(kATTR_Read);
        // Read as well: the file is the only place that names the shot
        // clumps of a cutscene.
        d.Member("PreloadTable", &Cutscene::preloadTable, true);
    });
}

const AttributeList& CutsceneClump::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CutsceneClump, Object>([](AttributeDeclarer<CutsceneClump>& d) {
        d.Member("Shots", &CutsceneClump::shots);
        d.Member("PreloadTime", &CutsceneClump::preloadTime);
    });
}

const AttributeList& CutsceneClump::Shot::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CutsceneClump::Shot, Object>([](AttributeDeclarer<CutsceneClump::Shot>& d) {
        d.Member("Frame", &CutsceneClump::Shot::frame);
        d.Member("Clump", &CutsceneClump::Shot::clump);
        d.Member("ClumpText", &CutsceneClump::Shot::clumpText);
    });
}

const AttributeList& CutsceneTimeline::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CutsceneTimeline, RTTIObject>(
        [](AttributeDeclarer<CutsceneTimeline>& d) { d.Member("Commands", &CutsceneTimeline::commands); });
}

// Both statics live inside the function so that they are built on the first call. The file-level
// reference below makes that call before main, when statics of other source files may not be built
// yet.
Rs_Descriptor& Cutscene::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Cutscene",
                                    "Ctsn",
                                    "Description of a cutscene",
                                    kCutsceneDeclaredSize,
                                    kRsCategoryAnimation,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Cutscene>(kMEMTAG_Cutscene)};
    static Rs_Descriptor& registered =
        RsTextRecord<Cutscene, RsTextForm::Record, &AfterReadCutscene>::Register(descriptor);
    return registered;
}

Rs_Descriptor& CutsceneClump::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"CutsceneClump",
                                    "CClmp",
                                    "Shot-by-shot clump for a cutscene",
                                    kCutsceneClumpDeclaredSize,
                                    kRsCategoryAnimation,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<CutsceneClump>(kMEMTAG_Cutscene)};
    static Rs_Descriptor& registered = RsTextRecord<CutsceneClump, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_cutsceneDescriptor = Cutscene::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_clumpDescriptor = CutsceneClump::StaticRsDescriptor();

// ---- Text

Cutscene* Cutscene::Read(TextInputDataStream& stream, Cutscene* record) {
    // With a record given, the text is read into it in place; otherwise a new one is allocated and
    // belongs to the caller.
    Cutscene* read = record != nullptr ? record : new (std::nothrow) Cutscene;
    if (read == nullptr)
        return nullptr;
    // A failed read is thrown away only if the record was allocated here and got neither a
    // timeline nor a name. A record that got a name before the failure is kept and returned, and a
    // record passed in by the caller is never deleted.
    if (!TextValue<Cutscene>::Read(stream, *read) && record == nullptr && read->timeline == nullptr &&
        read->name.IsEmpty()) {
        delete read;
        return nullptr;
    }
    read->AfterRead(&stream);
    return read;
}

bool Cutscene::Write(TextOutputDataStream& stream, const Cutscene* record) {
    // A null record is valid output: it is written as a null value and counts as success.
    if (record == nullptr) {
        stream.WriteNull();
        return true;
    }
    return TextValue<Cutscene>::Write(stream, *record);
}

// Runs after a read and again from PostLoad, so it must give the same result on a list it has
// already cleaned and sorted. A null stream only silences the warning; the repair is still made.
void Cutscene::AfterRead(TextInputDataStream* stream) {
    if (timeline == nullptr)
        return;
    Array<CutsceneCommand*>& commands = timeline->commands;
    // The index moves on only past a command that is kept. After a removal another element stands
    // at i: in [A, null, B] the null at 1 goes, B takes its place, and the next pass tests index 1
    // again.
    for (uint32_t i = 0; i < commands.Count();) {
        CutsceneCommand* command = commands[i];
        if (command == nullptr) {
            // An element the reader refused (unknown or non-command type).
            commands.RemoveAt(i);
            continue;
        }
        // The test catches infinities as well as NaN, so every start time is finite from here on.
        if (!std::isfinite(command->startTime)) {
            // NaN would break the sort's ordering; read as the start.
            if (stream != nullptr)
                stream->ReportWarning("cutscene %s: a command's StartTime is not a number, read as 0", name.CStr());
            command->startTime = 0.0f;
        }
        ++i;
    }
    // Has to follow the loop, since the sort reads through every pointer and compares every start
    // time.
    timeline->SortCommands();
    // One camera command of either type anywhere in the timeline, whatever its start time, puts
    // the cutscene in cutscene mode.
    bool camera = false;
    for (const CutsceneCommand* command : commands)
        camera = camera || CutsceneTypeIs(*command, "CcCameraFollowPath") ||
                 CutsceneTypeIs(*command, "CcCameraSetTransform");
    cutsceneMode = camera;
}

// ---- The load pass and runs

void CutsceneTimeline::SortCommands() {
    // Holds the sort keys beside each pointer, so GetPriority is called once per command and not
    // at every comparison. The original index makes every key distinct, which gives one fixed
    // result although std::sort does not keep equal elements in order.
    struct Keyed {
        float time;
        uint32_t priority;
        uint32_t index;
        CutsceneCommand* command;
    };
    Array<Keyed> keyed(kMEMTAG_Container);
    // Without room for the keys the commands stay in the order they had.
    if (!keyed.Reserve(commands.Count()))
        return;
    for (uint32_t i = 0; i < commands.Count(); ++i)
        keyed.PushBack(Keyed{commands[i]->startTime, commands[i]->GetPriority(), i, commands[i]});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Example, all at time 0: priorities 0x3000, 0x2001, 0x3000 at indices 0, 1, 2 come out as
        // indices 1, 0, 2.
        if (a.time != b.time)
            return a.time < b.time;
        if (a.priority != b.priority)
            return a.priority < b.priority;
        return a.index < b.index;
    });
    for (uint32_t i = 0; i < keyed.Count(); ++i)
        commands[i] = keyed[i].command;
}

void Cutscene::PostLoad() {
    if (timeline == nullptr)
        return;
    AfterRead(nullptr);
    // Makes this cutscene the current one for as long as the OnLoad calls below run.
    CurrentCutscene scope(this);
    for (CutsceneCommand* command : timeline->commands)
        command->OnLoad();
}

// The two other lists are emptied before any command is deleted, and each command leaves the list
// before its deletion, so the list never holds a dead pointer.
CutsceneTimeline::~CutsceneTimeline() {
    active.Clear();
    pendingPreload.Clear();
    while (!commands.IsEmpty()) {
        CutsceneCommand* command = commands.Back();
        commands.RemoveAt(commands.Count() - 1);
        delete command;
    }
}

CutsceneTimeline* CutsceneTimeline::Clone() const {
    auto* clone = new CutsceneTimeline;
    if (clone == nullptr)
        return nullptr;
    // Copies are added in the source's order, so a sorted timeline gives a sorted clone. A command
    // that returns no copy is left out, and a copy the list could not take is deleted here because
    // nothing else owns it.
    for (const CutsceneCommand* command : commands) {
        CutsceneCommand* copy = command->CloneCommand();
        if (copy != nullptr && clone->commands.PushBack(copy) < 0)
            delete copy;
    }
    return clone;
}

Cutscene* Cutscene::Instantiate() const {
    auto* instance = new (std::nothrow) Cutscene;
    if (instance != nullptr)
        instance->CopyForRun(*this);
    return instance;
}

void Cutscene::CopyForRun(const Cutscene& resource) {
    // Comes first, while the timeline of the previous run still exists.
    Cleanup();
    delete timeline;
    timeline = resource.timeline != nullptr ? resource.timeline->Clone() : nullptr;
    name = resource.name;
    soundGroup = resource.soundGroup;
    notes = resource.notes;
    loopCount = resource.loopCount;
    // The resource's value is not carried over: a copy starts out of cutscene mode even if its
    // timeline has camera commands.
    cutsceneMode = false;
    defaultLightingGroup = resource.defaultLightingGroup;
    preloadTable = resource.preloadTable;
    if (&resource != this) {
        originMatrix = resource.originMatrix;
        originRotation = resource.originRotation;
        domain = resource.domain;
        teamTypeOverride = resource.teamTypeOverride;
        worldIndex = resource.worldIndex;
    }
}

}  // namespace Yx
