/*
 * Holds the data of one clip and keeps its events sorted by time. AddEvent and AdoptEvents restore
 * that order after each change, and CollectEvents relies on it to stop early. Records are
 * allocated under the animation memory tag, and the type's descriptor carries the single manager
 * that makes and frees them.
 */
#include "animation/anim_resource.h"

#include <new>
#include <utility>

#include "animation/anim_event.h"
#include "animation/anim_resource_stream.h"
#include "animation/skeletal_animation.h"
#include "core/memory.h"

namespace Yx {

namespace {

AnimResourceRsMgr& TheAnimManager() {
    // Made on first use, because the descriptor takes its address during static initialization.
    static AnimResourceRsMgr manager;
    return manager;
}

// The inline window room: one window.
constexpr uint32_t kInlineWindows = 1;

}  // namespace

Rs_Descriptor& AnimResource::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AnimResource", "Anim", "Animation Resource", 0,       kRsCategoryAnimation,
                                    0x110,          14,     kRsKindBinary,        &TheAnimManager()};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_animResourceDescriptor = AnimResource::StaticRsDescriptor();

// Being noexcept, a null block makes the new expression yield null without running the
// constructor, which is how Create can answer null.
void* AnimResource::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_AnimData); }

void AnimResource::operator delete(void* block) noexcept { Memory::Free(block); }

AnimResource* AnimResource::Create() { return new AnimResource(); }

void AnimResource::Destroy(AnimResource* resource) { delete resource; }

// The window array points into the record itself. m_inlineWindow is declared before m_loopWindows
// and so outlives it; keep that order.
AnimResource::AnimResource()
    : m_jointTracks(kMEMTAG_AnimData),
      m_channelTracks(kMEMTAG_AnimData),
      m_events(kMEMTAG_AnimData),
      m_loopWindows(&m_inlineWindow, kInlineWindows, kMEMTAG_AnimData) {}

// The sampled animation goes through its virtual destructor, each event
// through its own with its key.
AnimResource::~AnimResource() = default;

void AnimResource::SetAnimation(std::unique_ptr<SkeletalAnimation> animation) { m_animation = std::move(animation); }

bool AnimResource::SetTrackTables(const uint8_t* jointTracks, uint32_t jointCount, const uint8_t* channelTracks,
                                  uint32_t channelCount) {
    // The counts are handed out as bytes, where 256 would read as 0. The test comes before the
    // clearing, so a refusal leaves the old tables in place.
    if (jointCount > 255 || channelCount > 255)
        return false;
    m_jointTracks.Clear();
    m_channelTracks.Clear();
    return (jointCount == 0 || m_jointTracks.Append(jointTracks, jointCount) >= 0) &&
           (channelCount == 0 || m_channelTracks.Append(channelTracks, channelCount) >= 0);
}

void AnimResource::SetDuration(float seconds) {
    m_duration = seconds;
    // A duration of 0.5 gives 2. The comparison also fails for a negative duration or NaN, which
    // get 0.
    m_inverseDuration = seconds > 0.0f ? 1.0f / seconds : 0.0f;
}

bool AnimResource::AddEvent(AnimEvent* event, float time) {
    AnimEventKey key;
    key.event = event;
    key.time = time;
    uint32_t at = m_events.Count();
    // The strict comparison stops behind equal times: adding 0.5 to 0, 0.5, 1 gives position 2,
    // and one swap below moves the new key ahead of 1.
    while (at > 0 && time < m_events[at - 1].time)
        --at;
    if (m_events.PushBack(std::move(key)) < 0)
        return false;
    for (uint32_t i = m_events.Count() - 1; i > at; --i)
        std::swap(m_events[i], m_events[i - 1]);
    return true;
}

void AnimResource::AdoptEvents(Array<AnimEventKey>&& events) {
    m_events = std::move(events);
    // Insertion sort: stable, and files are sorted already.
    for (uint32_t i = 1; i < m_events.Count(); ++i)
        for (uint32_t j = i; j > 0 && m_events[j].time < m_events[j - 1].time; --j)
            std::swap(m_events[j], m_events[j - 1]);
}

void AnimResource::CollectEvents(float from, float to, Array<const AnimEventKey*>& out) const {
    for (const AnimEventKey& key : m_events) {
        // The range is half open, so adjoining ranges such as 0 to 0.5 and 0.5 to 1 report an
        // event at 0.5 once, in the second. The pointers handed out lead into m_events and hold
        // only until that array changes.
        if (key.time >= to)
            break;
        if (key.time >= from)
            out.PushBack(&key);
    }
}

uint64_t AnimResource::MemorySize() const {
    return uint64_t(m_channelTracks.Count()) + 8ull * m_loopWindows.Count() + m_jointTracks.Count() +
           m_animationDataSize + 116;
}

}  // namespace Yx
