/*
 * Describes mission data and objectives to the reflection and resource systems, and turns a
 * mission's name into a reference to its data. A lookup first puts the name through the plain-name
 * test, then builds two or three candidate paths from it and resolves them together, taking the
 * first valid one. The attribute lists and the resource descriptor are function-local statics
 * built on first use. A namespace-scope reference forces the descriptor's registration during
 * static initialisation.
 */
#include "game/rules/mission_data.h"

#include <cstring>

#include "core/trace.h"
#include "navigation/object_data.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kMissionDataDeclaredSize = 124;
constexpr uint32_t kMissionDataVersion = 1;

constexpr const char kMissionScriptPrefix[] = "Data/Script/Missions/";
constexpr const char kMissionScriptSuffix[] = ".lua";

// Single dots and slashes pass here, and IsPlainMissionName rejects their harmful combinations.
// The ranges are spelled out so that the result does not depend on the locale, and bytes outside
// ASCII fail.
bool IsMissionNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ' ' || c == '/';
}

}  // namespace

void RegisterMissionTypeNames() {
    YX_REGISTER_ENUM(kMT_Roving);
    YX_REGISTER_ENUM(kMT_Fixed);
}

bool IsPlainMissionName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/')
        return false;
    const size_t length = std::strlen(name);
    // The prefix counts 21 characters without its terminator and the suffix 5 with it, so one
    // terminator is included. With kMissionPathBytes at 260 the longest name accepted has 234
    // characters.
    if (length + sizeof kMissionScriptPrefix - 1 + sizeof kMissionScriptSuffix > kMissionPathBytes)
        return false;
    // The name is known to be non-empty here, so the index of its last character is valid.
    if (name[length - 1] == '/' || std::strstr(name, "..") != nullptr || std::strstr(name, "//") != nullptr)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!IsMissionNameChar(name[i]))
            return false;
    return true;
}

YX_RTTI_DEFINE(MissionData, RTTIObject)
YX_RECORD_DEFINE(ObjectiveData)

const AttributeList& MissionData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<MissionData, RTTIObject>([](AttributeDeclarer<MissionData>& d) {
        d.Member("MissionName", &MissionData::missionName);
        d.Member("MissionFocusName", &MissionData::missionFocusName);
        d.Member("MissionObjects", &MissionData::missionObjects);
        d.Member("MissionType", &MissionData::missionType);
        d.Member("ObjectOffsets", &MissionData::objectOffsets);
        d.Member("ObjectSets", &MissionData::objectSets);
        d.Member("PhaseAliases", &MissionData::phaseAliases);
    });
}

Rs_Descriptor& MissionData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"MissionData",
                                    "MisDt",
                                    "Mission",
                                    kMissionDataDeclaredSize,
                                    kRsCategoryWorld,
                                    kRsFlagReaderCreates,
                                    kMissionDataVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<MissionData>(kMEMTAG_GameRsrc)};
    // Being static, this registers the descriptor once however often the function is called.
    // Callers get the reference that Register answers, not the local descriptor directly.
    static Rs_Descriptor& registered = RsTextRecord<MissionData>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_missionDataDescriptor = MissionData::StaticRsDescriptor();

RsRef<MissionData> MissionData::Find(const Name& name) {
    if (name.IsEmpty())
        return RsRef<MissionData>();
    // The test comes before any path is built, so a rejected name never reaches the resource
    // table.
    if (!IsPlainMissionName(name.CStr())) {
        Trace::Printf(TT_Gameplay, TL_Error, "MissionData: '%s' is not a mission name; no data", name.CStr());
        return RsRef<MissionData>();
    }
    // The path strings are kept in named locals because the requests hold bare pointers into them,
    // which must stay valid until Rs_ResolveNames returns.
    const String campaign = String::Format("Missions/Campaign/%s", name.CStr());
    const char* slash = std::strchr(name.CStr(), '/');
    const String second = slash != nullptr ? String::Format("Missions/Campaign/%s", slash + 1) : String();
    const String plain = String::Format("Missions/%s", name.CStr());
    Rs_Descriptor& descriptor = StaticRsDescriptor();
    RsNameRequest requests[3] = {{campaign.CStr(), &descriptor}, {plain.CStr(), &descriptor}, {nullptr, nullptr}};
    uint32_t count = 2;
    if (slash != nullptr) {
        // Moves the plain path to the end so that the shortened campaign path is tried before it.
        // For "A/B" the order becomes "Missions/Campaign/A/B", "Missions/Campaign/B",
        // "Missions/A/B".
        requests[2] = requests[1];
        requests[1] = {second.CStr(), &descriptor};
        count = 3;
    }
    uint32_t found[3] = {kRsNullRef, kRsNullRef, kRsNullRef};
    // One hold of the lock for all the names.
    Rs_ResolveNames(requests, count, found);
    // The order of the requests is the order of preference, so a campaign path wins over the plain
    // one when both resolve.
    for (uint32_t i = 0; i < count; ++i)
        if (RsRefIsValid(found[i]))
            return RsRef<MissionData>(found[i]);
    return RsRef<MissionData>();
}

const AttributeList& ObjectiveData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ObjectiveData, Object>([](AttributeDeclarer<ObjectiveData>& d) {
        d.Member("Text", &ObjectiveData::text);
        d.Member("Completed", &ObjectiveData::completed);
    });
}

}  // namespace Yx
