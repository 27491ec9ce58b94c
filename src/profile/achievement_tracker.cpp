/*
 * Collects progress towards achievements and asks the active profile to unlock one when its
 * threshold is reached. Each achievement has one float slot, whose meaning follows the tracking
 * type in the requirements record: an amount for UpdateProgress, or the position of a name list
 * for AddDistinctName. Both look up the requirement first and change nothing without one. The
 * slots and lists are the declared attributes, which the save text writes and reads back;
 * CheckRead then repairs what was read.
 */
#include "profile/achievement_tracker.h"

#include <cmath>

#include "core/math_util.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "object/reflection/any.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "profile/game_layer_profile_access.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (one table).
constexpr uint32_t kDeclaredRequirementsSize = 196;
constexpr uint32_t kRequirementsVersion = 1;

// When set, this tracker takes precedence over the active profile's own. The code here only keeps
// the pointer and never deletes it.
OxilAchievementTracker* g_installedTracker = nullptr;

// Guards the indexing of the slots and of the requirements: kACHV_MAX_ID itself is already
// outside.
bool ValidIndex(int32_t index) { return index >= kACHV_DEFAULT && index < kACHV_MAX_ID; }

// kACHV_DEFAULT passes ValidIndex, so it can gather progress, but it is never unlocked. Without an
// active profile the request is dropped; a later update past the threshold asks again.
void AskUnlock(int32_t index) {
    if (index <= kACHV_DEFAULT)
        return;
    if (GameLayerProfileAccess* profile = ActiveGameLayerProfile())
        profile->UnlockAchievement(index);
}

}  // namespace

void RegisterAchievementTrackingTypeEnum() {
    YX_REGISTER_ENUM(kATT_MAX_VALUE);
    YX_REGISTER_ENUM(kATT_SUM);
    YX_REGISTER_ENUM(kATT_DISTINCT_NAMES);
    YX_REGISTER_ENUM(kATT_INVALID);
}

YX_RECORD_DEFINE(AchievementRequirement)
YX_RECORD_DEFINE(AchievementRequirementData)
YX_RTTI_DEFINE(OxilAchievementTracker, RTTIObject)

const AttributeList& AchievementRequirement::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AchievementRequirement, Object>([](AttributeDeclarer<AchievementRequirement>& d) {
        d.Member("AchievementThreshold", &AchievementRequirement::achievementThreshold)
            .SetDefault(Any::MakeFloat(1.0f))
            .SetDescription("Value to hit before unlocking achievement.");
        d.Member("TrackingType", &AchievementRequirement::trackingType)
            .SetDefault(Any::Make<AchievementTrackingType>(kATT_MAX_VALUE))
            .SetDescription("How to treat the data collected for the achievement.");
    });
}

const AttributeList& AchievementRequirementData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AchievementRequirementData, Object>([](AttributeDeclarer<AchievementRequirementData>& d) {
        d.Member("Dummy", &AchievementRequirementData::dummy);
        // Indexed by the values of AchievementIDTypes, the same index the tracker's slots use.
        d.FixedArray("AchievementRequirements", &AchievementRequirementData::achievementRequirements,
                     &typeid(AchievementIDTypes));
    });
}

// Function-local statics build and register the descriptor once, on the first call, whichever
// static initialiser makes it.
Rs_Descriptor& AchievementRequirementData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AchievementRequirementData",
                                    "AchRq",
                                    "Thresholds for granting achievements.",
                                    kDeclaredRequirementsSize,
                                    kRsCategoryGameData,
                                    0,
                                    kRequirementsVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<AchievementRequirementData>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered =
        RsTextRecord<AchievementRequirementData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_requirementsDescriptor =
    AchievementRequirementData::StaticRsDescriptor();

const AttributeList& OxilAchievementTracker::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<OxilAchievementTracker, RTTIObject>([](AttributeDeclarer<OxilAchievementTracker>& d) {
        d.FixedArray("AchievementProgress", &OxilAchievementTracker::achievementProgress, &typeid(AchievementIDTypes));
        d.Member("AchievementUniqueNameData", &OxilAchievementTracker::achievementUniqueNameData);
    });
}

OxilAchievementTracker::OxilAchievementTracker()
    : requirements(RsRef<AchievementRequirementData>::Resolve(kAchievementRequirementsName)) {
    // -1 means no value yet: UpdateProgress counts it as 0, and AddDistinctName takes it as having
    // no list.
    for (float& slot : achievementProgress)
        slot = -1.0f;
}

OxilAchievementTracker* OxilAchievementTracker::Get() {
    if (g_installedTracker != nullptr)
        return g_installedTracker;
    GameLayerProfileAccess* profile = ActiveGameLayerProfile();
    return profile != nullptr ? profile->AchievementTracker() : nullptr;
}

// Returns the previous tracker so that a caller can put it back; null hands the choice back to the
// active profile.
OxilAchievementTracker* OxilAchievementTracker::Set(OxilAchievementTracker* tracker) {
    OxilAchievementTracker* previous = g_installedTracker;
    g_installedTracker = tracker;
    return previous;
}
// Empty: gameplay reaches the active profile's tracker.
YX_OPTIONAL_SEAM("OxilAchievementTracker::Set", "profile", g_installedTracker != nullptr);

const AchievementRequirement* OxilAchievementTracker::Requirement(int32_t index) const {
    if (!ValidIndex(index))
        return nullptr;
    // The record may not have been there when the tracker was built, so an invalid reference is
    // resolved again on each lookup until it holds.
    if (!requirements.IsValid())
        requirements = RsRef<AchievementRequirementData>::Resolve(kAchievementRequirementsName);
    if (!requirements.IsValid())
        return nullptr;
    const AchievementRequirementData* data = requirements.Get();
    return data != nullptr ? &data->achievementRequirements[index] : nullptr;
}

// The result says whether the slot changed, not whether an unlock was asked for.
bool OxilAchievementTracker::UpdateProgress(int32_t index, float value) {
    const AchievementRequirement* requirement = Requirement(index);
    // One infinity or NaN added to a sum would spoil the slot for good, so such values stop here.
    if (requirement == nullptr || !std::isfinite(value))
        return false;
    const float threshold = requirement->achievementThreshold;
    float& slot = achievementProgress[index];
    // No value yet (or one a damaged save left unusable) counts as 0.
    const float progress = std::isfinite(slot) && slot >= 0.0f ? slot : 0.0f;
    float compared = value;
    bool written = false;
    switch (requirement->trackingType) {
        case kATT_SUM:
            // With a threshold of 10, an empty slot and a value of 4 give 4; a further 6 gives 10
            // and asks for the unlock. The sum keeps growing after that, and the request is
            // repeated as long as it stays at or above the threshold.
            slot = progress + value;
            compared = slot;
            written = true;
            break;
        case kATT_MAX_VALUE:
            // Below the threshold nothing is kept; once reached, the first
            // value stays and later ones only ask for the unlock again.
            if (threshold > progress) {
                // With a threshold of 5, a value of 3 leaves the slot empty and 7 is stored. A
                // later 9 leaves the 7 in place, asks for the unlock again and returns false.
                if (value < threshold)
                    return false;
                slot = value;
                written = true;
            }
            break;
        // Distinct-name achievements are refused here: their slot is a list position, and adding
        // to it would point it at another list.
        default:
            return false;
    }
    if (compared >= threshold)
        AskUnlock(index);
    return written;
}

// True only when the name was new and was stored; a repeated name returns before the threshold
// test.
bool OxilAchievementTracker::AddDistinctName(int32_t index, const Name& name) {
    const AchievementRequirement* requirement = Requirement(index);
    if (requirement == nullptr || requirement->trackingType != kATT_DISTINCT_NAMES)
        return false;
    float& slot = achievementProgress[index];
    // A slot without a list, or naming one that does not exist (a damaged
    // save), starts a new list.
    const int32_t position = std::isfinite(slot) ? FloatToInt32Saturating(slot) : -1;
    // The slot comes from the save, so it is checked against the lists that exist before it is
    // used as an index.
    if (position < 0 || uint32_t(position) >= achievementUniqueNameData.Count()) {
        if (achievementUniqueNameData.Count() >= kMaxNameLists) {
            Trace::Printf(TT_Default, TL_Warning, "Achievement %d: no room for another name list", index);
            return false;
        }
        // The count before the push is the new list's position: with two lists present the slot
        // becomes 2, and the list is added at 2.
        slot = float(achievementUniqueNameData.Count());
        achievementUniqueNameData.PushBack(Array<Name>(kMEMTAG_Container));
    }
    // Read from the slot again, because position still holds the old value when a list was just
    // started.
    Array<Name>& names = achievementUniqueNameData[uint32_t(FloatToInt32Saturating(slot))];
    for (const Name& known : names) {
        if (known == name)
            return false;
    }
    if (names.Count() >= kMaxNamesPerList)
        return false;
    names.PushBack(name);
    // The new name is already counted, so a threshold of 3 is met by the third different name.
    if (float(names.Count()) >= requirement->achievementThreshold)
        AskUnlock(index);
    return true;
}

int32_t OxilAchievementTracker::GetThreshold(int32_t index) const {
    const AchievementRequirement* requirement = Requirement(index);
    return requirement != nullptr ? FloatToInt32Saturating(requirement->achievementThreshold) : 0;
}

// For distinct-name achievements this is the position of the list, not the number of names. -1
// answers both an invalid index and an empty slot.
float OxilAchievementTracker::GetProgress(int32_t index) const {
    return ValidIndex(index) ? achievementProgress[index] : -1.0f;
}

bool OxilAchievementTracker::WriteSaveText(TextOutputDataStream& stream) const {
    // The writer takes a mutable object; it only reads it.
    return WriteRTTIObject(stream, const_cast<OxilAchievementTracker*>(this));
}

// An exhausted stream counts as success and leaves the tracker as it was.
bool OxilAchievementTracker::ReadSaveText(TextInputDataStream& stream) {
    // Profiles without a tracker wrote an empty payload: no progress yet.
    if (stream.IsExhausted())
        return true;
    // The expected type: a record of another registered type would write
    // its attributes into this object.
    OxilAchievementTracker* self = this;
    const bool ok = ReadObject(stream, self);
    // Runs after a failed read as well, since some attributes may have been filled before the
    // failure.
    CheckRead();
    return ok;
}

// Only values that are not finite are reset. Negative amounts and positions without a list stay,
// because UpdateProgress and AddDistinctName deal with those when they use the slot.
void OxilAchievementTracker::CheckRead() {
    bool dropped = false;
    for (float& slot : achievementProgress) {
        if (!std::isfinite(slot)) {
            slot = -1.0f;
            dropped = true;
        }
    }
    // Lists past the limit are cut from the end, which keeps the positions of the others. A slot
    // that named a cut list gets no new one, as the table is then full.
    if (achievementUniqueNameData.Count() > kMaxNameLists) {
        achievementUniqueNameData.Resize(kMaxNameLists);
        dropped = true;
    }
    for (Array<Name>& names : achievementUniqueNameData) {
        if (names.Count() > kMaxNamesPerList) {
            names.Resize(kMaxNamesPerList);
            dropped = true;
        }
    }
    if (dropped)
        Trace::Printf(TT_Default, TL_Warning,
                      "achieve: progress that is not a number, or names beyond the limits, were dropped");
}

}  // namespace Yx
