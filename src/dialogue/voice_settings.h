// VoiceSettings: the global tuning of voices (the resource type "VoiceSettings",
// files ".Voice"). Reading one publishes its values process-wide; the last
// one read wins, and destroying it changes nothing published.
//
// Beside the published intervals sits the table of when each dialog set or
// dialog type was last started. It is simulation state of the voices: keyed
// by world index and name, so two worlds never share a time, and emptied when
// a game starts, so nothing a process played before reaches the next game.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/hash_table.h"
#include "core/name.h"
#include "core/range.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class VoiceSettings : public RTTIObject {
    YX_RTTI_DECLARE(VoiceSettings)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    void PostRead(TextInputDataStream& stream) override;

    // Dialog-set and dialog-type names to seconds between two starts.
    HashTable<Name, float> dialogSetIntervals;
    Range<float> globalPostLinePauseRange{0.0f, 0.0f};  // seconds
    float winPercent = 0.0f;
    float seeEventDistance = 0.0f;      // world units
    float seeEventMsgInterval = 10.0f;  // seconds
};

// The five values of the last VoiceSettings read (zeros before any).
struct PublishedVoiceSettings {
    float postLinePauseMin = 0.0f;
    float postLinePauseMax = 0.0f;
    float winPercent = 0.0f;
    float seeEventDistance = 0.0f;
    float seeEventMsgInterval = 0.0f;
};
const PublishedVoiceSettings& CurrentVoiceSettings();
// The intervals of the last VoiceSettings read.
const HashTable<Name, float>& DialogSetIntervals();

// The last start, world seconds, of a dialog set or type in world; null when
// never started since the table was cleared.
const float* FindDialogLastStart(int32_t world, const Name& name);
void SetDialogLastStart(int32_t world, const Name& name, float seconds);
// Every world's times go.
void ClearDialogLastStarts();

// The game's settings ("Audio/VoiceSettings").
inline constexpr const char* kVoiceSettingsResource = "Audio/VoiceSettings";
// A game starts: the game's settings are read if they are not yet (blocking:
// the intervals decide what the simulation's voices do, so every peer must
// have them) and the last-start times are cleared.
void PrepareVoicesForGame();

}  // namespace Yx
