// The build stamp: which source change the data was built from, when, and
// with what note. The data build carries it as the text resource "Stamp";
// start-up copies it into the one process-wide stamp, which scripts query and
// the desync logs print. A program reading intermediate data has no stamp and
// says so in Info.
//
// Ownership: "Stamp" records belong to the resource system; the process-wide
// stamp is written on the main thread during start-up and only read after.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class ResourceBuildStamp : public RTTIObject {
    YX_RTTI_DECLARE(ResourceBuildStamp)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    uint32_t perforceChange = 0;  // the source change number
    uint32_t timeStamp = 0;       // the build time
    String info;
};

using ResourceBuildStampRef = RsRef<ResourceBuildStamp>;

inline constexpr const char* kBuildStampResourceName = "Stamp";
inline constexpr const char* kUsingIntermediateData = "UsingIntermediateData";
inline constexpr const char* kNotUsingIntermediateData = "NotUsingIntermediateData";

// The code's own build version (also the build number of crash reports).
inline constexpr uint32_t kCodeBuildVersion = 10;

// The process-wide stamp, {0, 0, ""} until start-up fills it.
const ResourceBuildStamp& BuildStamp();
void SetBuildStamp(uint32_t change, uint32_t time, const char* info);

// Start-up: with intermediate data the stamp says so; otherwise it reads
// "NotUsingIntermediateData" until the "Stamp" resource, loaded
// synchronously when it exists, replaces it. Main thread, after Rs_Init.
void Rs_LoadBuildStamp(bool intermediateData);

}  // namespace Yx
