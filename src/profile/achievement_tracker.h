// The achievement tracker: the player's progress towards every achievement
// and the decision when one is earned. Gameplay, the regiment and mission
// scripts feed it values; the requirements resource ("AchRq") says for each
// achievement how the values combine and which threshold unlocks it, and
// the tracker then asks the active profile to unlock it on the platform.
// The progress is the payload of the profile's "achieve" file.
//
// Achievements are the local player's: the Game world never reads them.
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "profile/data/achievement_ids.h"
#include "profile/save_storage.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

enum AchievementTrackingType : int32_t {
    kATT_MAX_VALUE = 0,       // the first value that reaches the threshold is recorded
    kATT_SUM = 1,             // values are added up
    kATT_DISTINCT_NAMES = 2,  // the number of different names reported counts
    kATT_INVALID = 3,         // not tracked
};

// Enters the kATT_ names in the enum registry (repeating it changes nothing).
void RegisterAchievementTrackingTypeEnum();

// One achievement's rule. A requirement made in code is invalid until data
// sets it; text data that leaves a field out takes the declared default
// (1.0, kATT_MAX_VALUE), so the sample data writes every field.
struct AchievementRequirement : Object {
    YX_RECORD_DECLARE(AchievementRequirement)
public:
    static const AttributeList& GetAttributeList();

    float achievementThreshold = 0.0f;
    AchievementTrackingType trackingType = kATT_INVALID;
};

inline constexpr const char* kAchievementRequirementsName = "Gameplay/Achievements/AchievementRequirements.AchRq";

struct AchievementRequirementData : Object {
    YX_RECORD_DECLARE(AchievementRequirementData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    uint32_t dummy = 0;
    AchievementRequirement achievementRequirements[kACHV_MAX_ID];
};

// The engine's achievement progress, kept in "achieve"; the base keeps and
// saves nothing.
class AchievementProgress : public SaveText {
public:
    bool WriteSaveText(TextOutputDataStream&) const override { return true; }
    bool ReadSaveText(TextInputDataStream&) override { return true; }
};

class OxilAchievementTracker : public RTTIObject, public AchievementProgress {
    YX_RTTI_DECLARE(OxilAchievementTracker)
public:
    // Name lists, and names per list, that a read keeps (a damaged or
    // hostile file cannot grow them without bound).
    static constexpr uint32_t kMaxNameLists = kACHV_MAX_ID;
    static constexpr uint32_t kMaxNamesPerList = 4096;

    static const AttributeList& GetAttributeList();

    // Every slot without a value; the requirements looked up by name (a
    // null reference when the resource system does not know the path).
    OxilAchievementTracker();

    // The tracker gameplay feeds: one a test installed, else the active
    // profile's, else null. Set answers the previous installed one.
    static OxilAchievementTracker* Get();
    static OxilAchievementTracker* Set(OxilAchievementTracker* tracker);

    // Feeds value to achievement index by its tracking type; true when the
    // progress slot was written. A value meeting the threshold asks the
    // active profile to unlock the achievement, every time (index 0 never).
    // An index outside 0-23 or a missing requirements resource: false,
    // nothing changed.
    virtual bool UpdateProgress(int32_t index, float value);
    // Reports a name for a distinct-names achievement; true when it was new
    // for that achievement and was added.
    virtual bool AddDistinctName(int32_t index, const Name& name);
    // The threshold truncated (saturating); 0 outside 0-23 or without the
    // requirements.
    int32_t GetThreshold(int32_t index) const;
    // The slot's progress (-1: no value yet); -1 outside 0-23.
    float GetProgress(int32_t index) const;

    // "OxilAchievementTracker { AchievementProgress = ...;
    // AchievementUniqueNameData = ...; }". Read refuses a record of another
    // type and checks what it read (see the source).
    bool WriteSaveText(TextOutputDataStream& stream) const override;
    bool ReadSaveText(TextInputDataStream& stream) override;

    // Looked up again while the resource system did not know it (the
    // profile may be made before the data is mounted).
    mutable RsRef<AchievementRequirementData> requirements;
    float achievementProgress[kACHV_MAX_ID];
    Array<Array<Name>> achievementUniqueNameData{kMEMTAG_Container};

private:
    // The requirement of a valid index, loading the resource when needed;
    // null outside 0-23 or without the resource.
    const AchievementRequirement* Requirement(int32_t index) const;
    // Non-finite slots lose their value; lists beyond the limits go.
    void CheckRead();
};

}  // namespace Yx
