/*
 * Picks two integers out of a prototype's attributes as they are reported. The constructor looks
 * up the two key attributes, and the callbacks compare each reported key with them by address. A
 * later accepted value overwrites an earlier one.
 */
#include "game/rules/player_start_visitor.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "object/reflection/attribute.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "sim/game_enums.h"

namespace Yx {

DeterminePlayerStartType::DeterminePlayerStartType() {
    const RTTIType* start = TypeRegistry::FindByName("CoPlayerStart");
    m_typeKey = start != nullptr ? start->GetAttributeList().FindByName("Type") : nullptr;
    m_setKey = start != nullptr ? start->GetAttributeList().FindByName("Set") : nullptr;
}

void DeterminePlayerStartType::OnInteger(const Attribute& key, int64_t value) {
    // A key that was not found is null and so equals no reported key's address.
    if (&key == m_setKey && value >= INT32_MIN && value <= INT32_MAX)
        setFound = int32_t(value);
    else if (&key == m_typeKey && value >= INT32_MIN && value <= INT32_MAX)
        typeFound = int32_t(value);
}

void DeterminePlayerStartType::OnText(const Attribute& key, const char* text, uint32_t length) {
    if (&key != m_typeKey || text == nullptr)
        return;
    const std::string value(text, length);
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // strtol must consume the whole text: "12" is stored as 12, while "12a" leaves end at the a
    // and is looked up as a name.
    if (!value.empty() && end == value.c_str() + value.size()) {
        if (number >= INT32_MIN && number <= INT32_MAX)
            typeFound = int32_t(number);
        return;
    }
    int32_t named = -1;
    if (EnumRegistry::FindValue(typeid(PlayerStartType), value.c_str(), named))
        typeFound = named;
}

}  // namespace Yx
