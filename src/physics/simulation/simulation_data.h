// A shared, text-described list of simulation set-ups that entities,
// stances and cutscenes name: what CoCustomSimulation builds its chains
// from when it has data.
#pragma once
#include <cstdint>

#include "animation/animation_priority.h"
#include "core/array.h"
#include "core/name.h"
#include "object/reflection/rtti_object.h"
#include "physics/simulation/co_custom_simulation.h"
#include "resources/rs_descriptor.h"

namespace Yx {

class SimulationData : public Object {
    YX_RECORD_DECLARE(SimulationData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    SimulationData() = default;
    ~SimulationData();
    SimulationData(const SimulationData&) = delete;
    SimulationData& operator=(const SimulationData&) = delete;

    Array<CoCustomSimulation::Setup*> setups;  // owned, plain, hair or cloth
    bool debug = false;                        // carried, not used
    bool ragdollCollision = false;
    Array<Name> ragdollExcluded;
    AnimationPriority animPriority = kAP_Simulation;
};

}  // namespace Yx
