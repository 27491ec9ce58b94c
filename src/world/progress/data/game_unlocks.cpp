/*
 * Turns event progress into unlocked rewards, and describes the records involved so that they can
 * be read and written as text. SetEventProgress stores a value and hands it to Evaluate, which
 * finds the event in the bound reward table and marks each reward whose threshold the value
 * reaches. Evaluation only adds: a lower value later leaves the rewards it once earned unlocked.
 * Reading a save fills both tables and then evaluates all stored progress again.
 */
#include "world/progress/data/game_unlocks.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(UnlockableReward)
YX_RECORD_DEFINE(UnlockableEvent)
YX_RECORD_DEFINE(GameUnlocks)
YX_RECORD_DEFINE(UnlockProgress)

const AttributeList& UnlockableReward::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<UnlockableReward, Object>([](AttributeDeclarer<UnlockableReward>& d) {
        // The quoted names are the field names in the text form, so changing one would break data
        // already written with it.
        d.Member("ArtID", &UnlockableReward::artId);
        d.Member("Threshold", &UnlockableReward::threshold);
        d.Member("CategoryID", &UnlockableReward::categoryId);
    });
}

const AttributeList& UnlockableEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<UnlockableEvent, Object>(
        [](AttributeDeclarer<UnlockableEvent>& d) { d.Member("Rewards", &UnlockableEvent::rewards); });
}

UnlockableEventPtr::UnlockableEventPtr(const UnlockableEventPtr& other)
    : m_event(other.m_event != nullptr ? new UnlockableEvent(*other.m_event) : nullptr) {}

UnlockableEventPtr& UnlockableEventPtr::operator=(const UnlockableEventPtr& other) {
    if (this != &other)
        Reset(other.m_event != nullptr ? new UnlockableEvent(*other.m_event) : nullptr);
    return *this;
}

// Moves the event itself instead of copying it: Release leaves the source empty, so the event has
// one owner throughout and keeps its address.
UnlockableEventPtr& UnlockableEventPtr::operator=(UnlockableEventPtr&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

UnlockableEventPtr::~UnlockableEventPtr() { delete m_event; }

void UnlockableEventPtr::Reset(UnlockableEvent* event) {
    // Without this test, resetting to the pointer already held would delete the event and then
    // keep the dangling pointer.
    if (event == m_event)
        return;
    delete m_event;
    m_event = event;
}

const AttributeList& GameUnlocks::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GameUnlocks, Object>(
        [](AttributeDeclarer<GameUnlocks>& d) { d.Member("Events", &GameUnlocks::events); });
}

// The declared size seeds the type hash.
Rs_Descriptor& GameUnlocks::StaticRsDescriptor() {
    // Built on the first call, so a static initialiser in another file can ask for the descriptor
    // before this file's own statics have run.
    static Rs_Descriptor descriptor{"GameUnlocks",
                                    "Ulock",
                                    "Describes a set of unlockables.",
                                    32,
                                    kRsCategoryGameData,
                                    0x0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<GameUnlocks>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<GameUnlocks, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Makes the registration happen at start-up even when no code asks for the descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_gameUnlocksDescriptor = GameUnlocks::StaticRsDescriptor();

// A missing entry and an entry with an empty pointer both answer null, so the caller needs one
// test for the two cases.
const UnlockableEvent* GameUnlocks::FindEvent(UnlockableEventType event) const {
    const UnlockableEventPtr* entry = events.Find(event);
    return entry != nullptr ? entry->Get() : nullptr;
}

const AttributeList& UnlockProgress::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<UnlockProgress, Object>([](AttributeDeclarer<UnlockProgress>& d) {
        d.Member("EventProgress", &UnlockProgress::eventProgress);
        d.Member("ArtUnlocked", &UnlockProgress::artUnlocked);
    });
}

float UnlockProgress::GetEventProgress(UnlockableEventType event) const {
    const float* value = eventProgress.Find(event);
    return value != nullptr ? *value : 0.0f;
}

bool UnlockProgress::IsUnlocked(UnlockableRewardType reward) const {
    const bool* unlocked = artUnlocked.Find(reward);
    // An entry stored as false counts as locked, the same as no entry.
    return unlocked != nullptr && *unlocked;
}

// The value replaces the stored one and is not added to it. With thresholds 3 and 10, a value of 5
// answers the first reward, 5 again answers nothing since that reward is already unlocked, and 12
// answers the second.
const Array<UnlockableRewardType>& UnlockProgress::SetEventProgress(UnlockableEventType event, float value) {
    eventProgress.Set(event, value);
    // Needed here although Evaluate clears too: without a table Evaluate is not reached, and the
    // answer would repeat the rewards of an earlier call.
    m_newlyUnlocked.ClearKeepStorage();
    const GameUnlocks* table = m_rewardTable.IsValid() ? m_rewardTable.Get() : nullptr;
    if (table != nullptr)
        Evaluate(*table, event, value);
    return m_newlyUnlocked;
}

// Needed after SetRewardTable when progress is already stored, since binding a table evaluates
// nothing. Evaluate clears m_newlyUnlocked for each event, so the lasting result of this pass is
// artUnlocked, not that list.
void UnlockProgress::ReevaluateAll() {
    const GameUnlocks* table = m_rewardTable.IsValid() ? m_rewardTable.Get() : nullptr;
    if (table == nullptr)
        return;
    for (const auto& entry : eventProgress)
        Evaluate(*table, entry.key, entry.value);
}

void UnlockProgress::Evaluate(const GameUnlocks& table, UnlockableEventType event, float value) {
    m_newlyUnlocked.ClearKeepStorage();
    const UnlockableEvent* rewards = table.FindEvent(event);
    if (rewards == nullptr)
        return;
    for (const UnlockableReward& reward : rewards->rewards) {
        // A NaN value passes no threshold.
        if (!(value >= reward.threshold) || IsUnlocked(reward.artId))
            continue;
        // Marked at once, so a reward listed twice under the same event is reported only once.
        artUnlocked.Set(reward.artId, true);
        m_newlyUnlocked.PushBack(reward.artId);
    }
}

// The bound reward table stays, which is what lets Read clear first and still evaluate at its end.
void UnlockProgress::Clear() {
    eventProgress.Clear();
    artUnlocked.Clear();
}

bool UnlockProgress::Write(TextOutputDataStream& stream) const { return TextValue<UnlockProgress>::Write(stream, *this); }

bool UnlockProgress::Read(TextInputDataStream& stream) {
    Clear();
    // A read that answers true is still refused when the stream has counted errors, and whatever
    // was filled in by then is dropped.
    if (!TextValue<UnlockProgress>::Read(stream, *this) || stream.ErrorCount() != 0) {
        Clear();
        return false;
    }
    // Adds rewards whose thresholds the saved progress reaches even when the saved text does not
    // list them as unlocked.
    ReevaluateAll();
    return true;
}

}  // namespace Yx
