/*
 * Makes the simulation set-up record known to the reflection and resource systems. The attribute
 * list binds attribute names to the members, and the descriptor ties the type to its resource
 * manager; both sit in function-local statics, so they are built once, on first use.
 */
#include "physics/simulation/simulation_data.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {
// Declared, never sizeof: it seeds the type hash, which must not change
// between builds.
constexpr uint32_t kDeclaredSimulationDataSize = 88;
}  // namespace

YX_RECORD_DEFINE(SimulationData)

SimulationData::~SimulationData() {
    // The list holds owning pointers, so each set-up is deleted here. The header forbids copying
    // because two lists would delete the same set-ups.
    for (CoCustomSimulation::Setup* setup : setups)
        delete setup;
}

const AttributeList& SimulationData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SimulationData, Object>([](AttributeDeclarer<SimulationData>& d) {
        d.Member("Debug", &SimulationData::debug);
        d.Member("RagdollCollision", &SimulationData::ragdollCollision);
        d.Member("Setups", &SimulationData::setups);
        d.Member("RagdollExcluded", &SimulationData::ragdollExcluded);
        d.Member("AnimPriority", &SimulationData::animPriority)
            .SetDefault(Any::Make(AnimationPriority(kAP_Simulation)));
    });
}

Rs_Descriptor& SimulationData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"SimulationData",
                                    "SimDt",
                                    "Simulation Data",
                                    kDeclaredSimulationDataSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<SimulationData>(kMEMTAG_SimData)};
    static Rs_Descriptor& registered = RsTextRecord<SimulationData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Calling the function from a namespace-scope initialiser registers the type during static
// initialisation, even if nothing else asks for the descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_simulationDataDescriptor = SimulationData::StaticRsDescriptor();

}  // namespace Yx
