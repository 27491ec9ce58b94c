// The clip resource's file and its manager.
//
// Main stream (every multi-byte value in the stream's byte order; the
// identifier reversed as a whole when the stream swaps): the sampled
// animation (its kind word, then for an uncompressed clip its stream); the
// identifier (8 bytes); A and B (a byte each), the joint track table (A
// bytes), the channel track table (B bytes); duration, inverse duration,
// root translation x, y, z, motion speed, rotation speed (7 words); the loop
// window count and each window's start and end; "anev"; the events as text
// data ("[" AnimEventKey records "]"), its length with the terminator and
// the text with it; "anim". A compressed clip's bytes go to a block of their
// own.
//
// The reader trusts nothing: counts and lengths are checked against the
// bytes left before anything is sized; the tables against the animation's
// tracks (the joint table strictly ascending); the duration must be finite
// and not negative (0 reads with inverse 0) and each window must have
// 0 <= start < end <= duration; and only classes derived from AnimEvent are
// made from the text (an event that does not parse is left out).
#pragma once

#include <cstdint>

#include "resources/rs_manager.h"

namespace Yx {

class AnimResource;
class BinaryStream;
class File;

// The resource stores the main stream as its data part and a compressed
// clip's bytes as its extra part.
class AnimResourceRsMgr final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // The main stream alone (a compressed clip needs WriteMungedParts).
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    // One block of the size + 64 bytes (kMEMTAG_AnimData).
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
};

// Writes the clip: the main stream, and a compressed clip's bytes into blob
// (required for one). False when a stream fails.
bool WriteAnimResourceFile(const AnimResource& clip, BinaryStream& stream, File* blob);
// A new record from the main stream and, for a compressed clip, its blob
// (from its position to its end). Null, with an error line naming name,
// on any refusal.
AnimResource* ReadAnimResourceFile(BinaryStream& stream, File* blob, const char* name);

}  // namespace Yx
