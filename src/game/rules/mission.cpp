#include "game/rules/mission.h"

#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(Mission, RTTIObject)

Mission::Mission(GameRules* rules, Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data)
    : m_rules(rules), m_parent(parent), m_name(name), m_domain(domain), m_data(data) {}

RsRef<MissionData> MissionData::Find(const Name&) { return RsRef<MissionData>(); }

}  // namespace Yx
