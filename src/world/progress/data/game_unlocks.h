// The unlock records. GameUnlocks (resource type "GameUnlocks") lists, for
// each event, the rewards its progress earns and the progress each needs:
//
//   GameUnlocks { Events = { kULE_... = UnlockableEvent { Rewards = [
//       UnlockableReward { ArtID = ...; Threshold = 3; }; ]; }; }; }
//
// UnlockProgress is the player's record the profile keeps (its "unlocks"
// save): each event's progress and the rewards unlocked so far, evaluated
// against a bound reward table. Every operation runs under the profile's
// lock (the caller's).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/progress/data/unlockable_types.h"

namespace Yx {

class TextInputDataStream;
class TextOutputDataStream;

struct UnlockableReward : Object {
    YX_RECORD_DECLARE(UnlockableReward)
public:
    static const AttributeList& GetAttributeList();

    UnlockableRewardType artId = kULR_UnlockedByDefault;
    float threshold = 0.0f;
    UnlockableCategoryType categoryId = kULC_NONE;
};

struct UnlockableEvent : Object {
    YX_RECORD_DECLARE(UnlockableEvent)
public:
    static const AttributeList& GetAttributeList();

    // In authored order, the order of evaluation.
    Array<UnlockableReward> rewards;
};

// An owned event of a table (may be empty): replacing or destroying it
// frees the event, copying copies it.
class UnlockableEventPtr {
public:
    UnlockableEventPtr() = default;
    explicit UnlockableEventPtr(UnlockableEvent* event) : m_event(event) {}
    UnlockableEventPtr(const UnlockableEventPtr& other);
    UnlockableEventPtr(UnlockableEventPtr&& other) noexcept : m_event(other.Release()) {}
    UnlockableEventPtr& operator=(const UnlockableEventPtr& other);
    UnlockableEventPtr& operator=(UnlockableEventPtr&& other) noexcept;
    ~UnlockableEventPtr();

    UnlockableEvent* Get() const { return m_event; }
    UnlockableEvent* Release() {
        UnlockableEvent* event = m_event;
        m_event = nullptr;
        return event;
    }
    void Reset(UnlockableEvent* event);
    friend bool operator==(const UnlockableEventPtr& a, const UnlockableEventPtr& b) { return a.m_event == b.m_event; }

private:
    UnlockableEvent* m_event = nullptr;
};

// An UnlockableEvent record or the null token.
template <>
struct TextValue<UnlockableEventPtr> {
    static constexpr bool kSupported = true;
    static bool Write(TextOutputDataStream& stream, const UnlockableEventPtr& value) {
        return TextValue<UnlockableEvent*>::Write(stream, value.Get());
    }
    static bool Read(TextInputDataStream& stream, UnlockableEventPtr& value) {
        UnlockableEvent* event = value.Release();
        const bool ok = TextValue<UnlockableEvent*>::Read(stream, event);
        value.Reset(event);
        return ok;
    }
};

struct GameUnlocks : Object {
    YX_RECORD_DECLARE(GameUnlocks)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The event's record, or null when the table has none.
    const UnlockableEvent* FindEvent(UnlockableEventType event) const;

    // A later entry of an event replaces (and frees) the earlier one.
    HashTable<UnlockableEventType, UnlockableEventPtr> events;
};

using GameUnlocksRef = RsRef<GameUnlocks>;

class UnlockProgress : public Object {
    YX_RECORD_DECLARE(UnlockProgress)
public:
    static const AttributeList& GetAttributeList();

    // The reward table progress is evaluated against (null: none, and
    // nothing unlocks). Not saved.
    void SetRewardTable(GameUnlocksRef table) { m_rewardTable = table; }
    GameUnlocksRef GetRewardTable() const { return m_rewardTable; }

    // The event's progress; 0 when it has none.
    float GetEventProgress(UnlockableEventType event) const;
    bool IsUnlocked(UnlockableRewardType reward) const;
    // Stores the value and evaluates the event against the reward table
    // (obtained blocking). Answers the rewards this call unlocked, valid
    // until the next evaluation.
    const Array<UnlockableRewardType>& SetEventProgress(UnlockableEventType event, float value);
    // Evaluates every event that has progress (after reading it back).
    void ReevaluateAll();
    // Empties both tables.
    void Clear();

    // The "UnlockProgress" record. Reading empties the tables first; a text
    // that does not read (an unknown event or reward name included) leaves
    // them empty and answers false. Then ReevaluateAll.
    bool Write(TextOutputDataStream& stream) const;
    bool Read(TextInputDataStream& stream);

    HashTable<UnlockableEventType, float> eventProgress;
    HashTable<UnlockableRewardType, bool> artUnlocked;

private:
    void Evaluate(const GameUnlocks& table, UnlockableEventType event, float value);

    GameUnlocksRef m_rewardTable;
    Array<UnlockableRewardType> m_newlyUnlocked;
};

}  // namespace Yx
