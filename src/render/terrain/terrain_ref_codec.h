// How resource references cross the terrain's munged records: the resource
// system's name codec (RsCacheHelper: a length-prefixed resource name, the
// empty name for the null reference) when a resource loads or munges;
// tests and fuzz targets pass their own.
#pragma once
#include <cstdint>

#include "resources/rs_manager.h"

namespace Yx {

class BinaryStream;
struct Rs_Descriptor;

class TerrainRefCodec {
public:
    virtual ~TerrainRefCodec() = default;
    // A reference of descriptor's type; false when the stream fails or the
    // reference cannot be read.
    virtual bool ReadRef(BinaryStream& in, Rs_Descriptor& descriptor, uint32_t& ref) = 0;
    virtual bool WriteRef(BinaryStream& out, uint32_t ref) = 0;
    // The fewest bytes one reference takes in the stream (for checking
    // counts before allocating).
    virtual uint32_t MinRefBytes() const { return 4; }
};

class RsTerrainRefCodec final : public TerrainRefCodec {
public:
    explicit RsTerrainRefCodec(RsCacheHelper& helper) : m_helper(helper) {}
    bool ReadRef(BinaryStream& in, Rs_Descriptor& descriptor, uint32_t& ref) override {
        return m_helper.ReadRef(in, descriptor, ref);
    }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return m_helper.WriteRef(out, ref); }

private:
    RsCacheHelper& m_helper;
};

}  // namespace Yx
