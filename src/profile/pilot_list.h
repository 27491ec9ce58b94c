// The pilot list ("Plts" resources): the pilots a player can choose, in the
// order they are offered, with the head item each wears and the line codes
// of the texts the pilot selection screen shows. The game reads one list,
// kPilotListName.
//
// Ownership: lists belong to the resource system. Plain data.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "dialogue/line_codes/line_code.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"

namespace Yx {

struct PilotPropaganda : Object {
    YX_RECORD_DECLARE(PilotPropaganda)
public:
    static const AttributeList& GetAttributeList();

    LineCode title;
    LineCode detail;
};

struct PilotInfo : Object {
    YX_RECORD_DECLARE(PilotInfo)
public:
    static const AttributeList& GetAttributeList();

    int32_t pilotID = 0;
    MechItemRef head;
    LineCode name;
    LineCode quote;
    LineCode description;
    Array<PilotPropaganda> propaganda;
    Array<LineCode> bulletPoints;
};

struct PilotList : Object {
    YX_RECORD_DECLARE(PilotList)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<PilotInfo> pilots;
};

inline constexpr const char* kPilotListName = "Gameplay/Pilots/Pilots.Plts";

}  // namespace Yx
