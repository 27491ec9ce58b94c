#include "effects/effect.h"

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
