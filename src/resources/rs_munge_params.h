// RsMungeParams: how the resources of one type are munged, read from text
// files beside the source data. Parameter files nest by folder: for a source
// in folder F, the files of every enclosing folder apply from the outermost
// inwards, in each folder the plain "<Type>.Munge" before the
// platform-specific "<Type>.Win.Munge", and the asset's own "~m" file last.
//
// Threading: the record cache serves the threads that construct instances
// and is locked for them.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class AttributeList;
struct Rs_Descriptor;

class RsMungeParams : public RTTIObject {
    YX_RTTI_DECLARE(RsMungeParams)

public:
    static const AttributeList& GetAttributeList();

    // Whether a munged file written at mungedTime from sourcePath may still
    // be used; derived parameters may declare it stale.
    virtual bool Accepts(const char* sourcePath, uint64_t mungedTime) const;

    // Munged files of the type may be deflated.
    bool compression = true;
};

// Reads a parameter file: its text and modification time. False when it
// does not exist. The default reads under the read root.
using RsMungeFileReader = bool (*)(const char* path, String& text, uint64_t& time);
RsMungeFileReader Rs_SetMungeFileReader(RsMungeFileReader reader);

// The parameters of a source (a path relative to its root, '/' or '\'
// separated) of descriptor's type: the folder chain, then assetParamsPath
// (the asset's "~m" file; may be null). Null when no file applies; time is
// the newest time of the files that were read. The caller owns the object.
RsMungeParams* Rs_LoadMungeParams(const char* sourcePath, const Rs_Descriptor& descriptor, const char* assetParamsPath,
                                  uint64_t& time);
// Forgets the cached parameter files (shut-down, tests).
void Rs_ClearMungeParamsCache();

}  // namespace Yx
