// The rig's resource type ("Rig"), so that rig references resolve and clump
// files that name it (or its older name "Bindpose") find it, and the rig
// file: a header stream, a data block of tables and an optional block of the
// ragdoll setup.
//
// Header stream (every multi-byte value in the stream's byte order; the
// identifier reversed as a whole when the stream swaps): version 1;
// identifier (8 bytes); name pool bytes, joint count, pair count, channel
// count, level count (u32 each); 8 level joint counts (bytes); bounds (8
// words, the 4th and 8th written as 0); the 8 table offsets into the data
// block; "vrag" and the position of the ragdoll joint table in the data
// block, or 0; " rig"; "prag" when the ragdoll block follows, or 0.
//
// Data block: the name pool (offset 0); padding to 16, joint records
// {u16 name offset, u16 value, u32 hash} (1); padding to 16, parents, i16
// each (2); padding to 16, pairs {u16, u16} (3); padding to 16, channel
// records like the joints' (4); padding to 128, bind pose, 12 floats per
// joint (5); padding to 128, inverse bind matrices, 16 floats per joint (6);
// the end (7 = 6 + joints × 64); padding to 128; then the ragdoll joint
// table's record block when the rig has one.
//
// The reader trusts nothing: every offset, count, name, parent, level and
// position is checked (in 64-bit arithmetic) against the bytes it has, and
// the ragdoll block goes through the ragdoll resource's reader.
#pragma once

#include <cstdint>

#include "resources/rs_manager.h"

namespace Yx {

class BinaryStream;
class File;
class Rig;

// The resource stores the header stream as its extra part and the data
// block followed by the ragdoll block as its data part; the hash record
// holds the two blocks' sizes (little-endian words 0 and 1), so that the
// read buffers are two blocks.
class RigRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // data is the data block alone (no ragdoll block).
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // data[0] the data block, data[1] the ragdoll block; one data file is
    // split by the hash record's sizes.
    void* ConstructFromFiles(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                             File* extra, const Array<File*>& data, RsFile* file) override;
    // The data block alone; a rig needs WriteMungedParts to keep its header.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    // One block per size of the hash record (tag kMEMTAG_AnimRuntime); one
    // block of the whole size when the record does not describe it.
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
};

// Registered before main with the other types.
Rs_Descriptor& RigRsDescriptor();

// The rig file's parts. False when a stream fails. ragdoll receives the
// setup's bytes (nothing without a setup).
bool WriteRigFile(const Rig& rig, BinaryStream& header, BinaryStream& block, File& ragdoll);
// A new rig (tag kMEMTAG_AnimRuntime; free it with DestroyRigObject) from
// the header stream, the data block's bytes and the ragdoll block (null:
// none given). Null, with one error line naming name and the check, on any
// refusal.
Rig* ReadRigFile(BinaryStream& header, const uint8_t* block, uint64_t blockSize, File* ragdoll, const char* name);
void DestroyRigObject(Rig* rig);

// The two block sizes a rig's hash record carries.
void SetRigBlockSizes(RsHashRecord& hash, uint32_t blockBytes, uint32_t ragdollBytes);
bool GetRigBlockSizes(const RsHashRecord* hash, uint64_t unpackedSize, uint32_t& blockBytes, uint32_t& ragdollBytes);

}  // namespace Yx
