#include "effects/effect.h"

#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_value.h"
#include "resources/rs_clump.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Timeline: reading gives a copy of the timeline, writing goes through
// SetTimeline. Text is read into an empty list: reading into the copy would
// read into (and free) events the effect still owns.
class TimelineAttribute final : public AccessorAttribute<Array<Event*>, Effect> {
public:
    TimelineAttribute()
        : AccessorAttribute<Array<Event*>, Effect>(
              [](const Effect& e) { return e.GetTimeline(); },
              [](Effect& e, const Array<Event*>& events) { e.SetTimeline(events); }, "Timeline") {}

    bool ReadText(TextInputDataStream& stream, void* object) const override {
        Array<Event*> events(kMEMTAG_Effect);
        if (!TextValue<Array<Event*>>::Read(stream, events)) {
            for (Event* event : events)
                delete event;
            return false;
        }
        static_cast<Effect*>(object)->SetTimeline(events);
        return true;
    }
};

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredEffectSize = 28;

}  // namespace

YX_RECORD_DEFINE(Effect)

Effect::Effect() = default;

Effect::~Effect() { DeleteEvents(); }

void Effect::DeleteEvents() {
    for (Event* event : timeline)
        delete event;
    timeline.Clear();
}

void Effect::SetTimeline(const Array<Event*>& events) {
    DeleteEvents();
    for (Event* event : events) {
        if (event == nullptr)
            continue;
        if (event->enabled && timeline.PushBack(event) >= 0)
            continue;
        delete event;
    }
    // The exchange sort the instances rely on: equal start times end in the
    // order this gives (1, 1, 0 as A, B, C becomes C, B, A).
    const uint32_t n = timeline.Count();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = i + 1; k < n; ++k)
            if (timeline[i]->startTime > timeline[k]->startTime) {
                Event* swap = timeline[i];
                timeline[i] = timeline[k];
                timeline[k] = swap;
            }
}

const AttributeList& Effect::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Effect, Object>([](AttributeDeclarer<Effect>& d) {
        d.Add(new TimelineAttribute).ClearFlags(kATTR_Write);
        d.Member("AtomicSorting", &Effect::atomicSorting);
        d.Member("SimTicking", &Effect::simTicking);
        d.Member("SortBias", &Effect::sortBias);
        d.Member("DurationScale", &Effect::durationScale).SetDefault(Any::MakeFloat(1.0f));
        d.Member("SortedTimeline", &Effect::timeline).AddFlags(kATTR_Extra).ClearFlags(kATTR_Read);
    });
}

Rs_Descriptor& Effect::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Effect",
                                    "Effct",
                                    "",
                                    kDeclaredEffectSize,
                                    kRsCategoryRender,
                                    0,
                                    3,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Effect>(kMEMTAG_Effect)};
    static Rs_Descriptor& registered = RsTextRecord<Effect, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_effectDescriptor = Effect::StaticRsDescriptor();

namespace {

// Visits effect and what it nests, depth first, down to the nesting cap;
// visit answers false to stop. Answers false when stopped or past the cap.
template <class F>
bool WalkNested(const RsRef<Effect>& effect, int32_t depth, F& visit) {
    if (depth > Effect::kMaxNestingDepth)
        return false;
    const Effect* resolved = effect.Get();
    if (resolved == nullptr)
        return true;
    Array<RsRef<Effect>> nested(kMEMTAG_Effect);
    for (const Event* event : resolved->timeline) {
        if (!visit(*event))
            return false;
        event->CollectNestedEffects(nested);
    }
    for (const RsRef<Effect>& child : nested) {
        if (!visit(child))
            return false;
        if (!WalkNested(child, depth + 1, visit))
            return false;
    }
    return true;
}

struct NestVisitor {
    bool operator()(const Event&) const { return true; }
    bool operator()(const RsRef<Effect>& child) const { return child.Value() != target; }
    uint32_t target;
};

struct SpawnVisitor {
    bool operator()(const Event& event) const { return !event.SpawnsEntities(); }
    bool operator()(const RsRef<Effect>&) const { return true; }
};

}  // namespace

bool Effect::SpawnsNoEntities(const RsRef<Effect>& effect) {
    SpawnVisitor visit;
    return WalkNested(effect, 0, visit);
}

bool Effect::Nests(const RsRef<Effect>& effect, const RsRef<Effect>& target, const char* who) {
    if (!effect.IsValid() || !target.IsValid())
        return false;
    NestVisitor visit{target.Value()};
    if (effect.Value() != target.Value() && WalkNested(effect, 0, visit))
        return false;
    static bool s_reported = false;
    if (!s_reported) {
        s_reported = true;
        Trace::Printf(TT_Default, TL_Error, "%s: %s nests %s inside itself or deeper than 8 effects; not played",
                      who, target.GetName(), effect.GetName());
    }
    return true;
}

void PreloadEffect(const RsRef<Effect>& effect, int level) {
    if (!effect.IsValid())
        return;
    // The clump request applies the same rule to each member: one member.
    RsClumpInstance request;
    request.Init(nullptr);
    request.AddMember(effect);
    request.Request(level);
}

}  // namespace Yx
