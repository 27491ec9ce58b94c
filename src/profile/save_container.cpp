/*
 * Packs a text payload into header words plus a scrambled zlib stream, and unpacks it again. Write
 * compresses, scrambles and then emits; Read takes the same steps backwards and also accepts the
 * plain layout. Read's failures all pass through one helper that logs the reason and empties the
 * payload. Nothing is kept between calls, so the only state that moves on is the position of the
 * caller's Stream.
 */
#include "profile/save_container.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/array.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Blocks from Memory::New must go back through Memory::Free, which unique_ptr's default deleter
// would not do.
struct BlockFree {
    void operator()(uint8_t* block) const { Memory::Free(block); }
};

// Takes the word by value so that expressions can be passed, although SerializeU32 needs a
// variable it could also read into.
bool WriteWord(Stream& stream, uint32_t word) { return stream.SerializeU32(word); }

// Returns the status so that a failing check is one return statement. Emptying payload also drops
// text that a failed plain read may have left there.
SaveStatus Damaged(String& payload, const char* why) {
    Trace::Printf(TT_Default, TL_Warning, "SaveContainer: %s", why);
    payload = String();
    return kSAVE_Incompatible;
}

// Inflates exactly length bytes out of compressed; false unless the
// stream ends there.
bool Inflate(const Array<uint8_t>& compressed, uint32_t length, Array<uint8_t>& out) {
    // Zeroing leaves the allocator hooks null, which makes zlib use its own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(compressed.Data());
    z.avail_in = compressed.Count();
    z.next_out = out.Data();
    z.avail_out = length;
    // One call is enough because the whole input and the full output size are given up front.
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.total_out == length;
    // Needed for good and bad data alike, since inflateInit allocated state.
    inflateEnd(&z);
    return whole;
}

}  // namespace

// The key restarts at its first byte on each call, so data handled in pieces must be split at
// multiples of 4.
void SaveContainer::Scramble(uint8_t* bytes, uint32_t count) {
    // Lowest byte first: 0x6D3A9C55 gives 55, 9C, 3A, 6D.
    uint8_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = uint8_t(kScrambleWord >> (8 * i));
    // Byte by byte with the key's little-endian bytes is the same as XORing
    // little-endian words, on any machine, and covers the tail alike.
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] ^= key[i & 3];
}

// The first words go out before the payload is checked, so after false the stream may hold part of
// a container and its contents must be dropped.
bool SaveContainer::Write(Stream& stream, uint32_t magic, uint32_t version, const String& payload) {
    if (!WriteWord(stream, magic) || !WriteWord(stream, version | kVersionBit))
        return false;
    const uint32_t length = payload.Length();
    if (length == 0)
        return WriteWord(stream, 0);
    if (length > kMaxPayloadLength) {
        Trace::Printf(TT_Default, TL_Error, "SaveContainer: a payload of %u bytes is longer than %u", length,
                      kMaxPayloadLength);
        return false;
    }
    // zlib's bound in 64 bits; the buffer is not cleared, compress2 fills
    // what is used.
    const uint64_t bound = compressBound(uLong(length));
    if (bound > UINT32_MAX)
        return false;
    const std::unique_ptr<uint8_t, BlockFree> compressed(
        static_cast<uint8_t*>(Memory::New(size_t(bound), kMEMTAG_Container)));
    if (compressed == nullptr)
        return false;
    // Goes in as the buffer's size and comes back as the bytes used; only those are scrambled and
    // written.
    uLongf compressedLength = uLongf(bound);
    if (compress2(compressed.get(), &compressedLength, reinterpret_cast<const Bytef*>(payload.CStr()), uLong(length),
                  kCompressionLevel) != Z_OK)
        return false;
    Scramble(compressed.get(), uint32_t(compressedLength));
    return WriteWord(stream, length ^ kScrambleWord) && WriteWord(stream, uint32_t(compressedLength) ^ kScrambleWord) &&
           stream.Serialize(compressed.get(), uint32_t(compressedLength));
}

SaveStatus SaveContainer::Read(Stream& stream, uint32_t magic, uint32_t version, String& payload) {
    // Taken before the first read, so that it covers the header, which is subtracted again below.
    const uint64_t fileSize = stream.BytesLeft();
    uint32_t word = 0;
    if (!stream.SerializeU32(word) || word != magic)
        return Damaged(payload, "not a save file of this kind (magic)");
    uint32_t storedVersion = 0;
    if (!stream.SerializeU32(storedVersion))
        return Damaged(payload, "the version word is missing");
    // For version 3, a stored 3 means the plain layout and 0x80000003 the compressed one.
    if (storedVersion == version) {
        // The plain layout: String's own form, whose count is checked
        // against what the stream holds.
        if (!payload.Serialize(stream))
            return Damaged(payload, "the plain text is cut short");
        return kSAVE_Ok;
    }
    if (storedVersion != (version | kVersionBit))
        return Damaged(payload, "a version this program does not read");
    uint32_t lengthWord = 0;
    if (!stream.SerializeU32(lengthWord))
        return Damaged(payload, "the length word is missing");
    // A raw 0 with data after it does not pass here: it descrambles to 0x6D3A9C55, which is over
    // kMaxPayloadLength and is refused below.
    if (lengthWord == 0 && stream.BytesLeft() == 0) {
        payload = String();  // the empty payload: a raw 0 and nothing after it
        return kSAVE_Ok;
    }
    const uint32_t length = lengthWord ^ kScrambleWord;
    if (length == 0)
        return Damaged(payload, "a payload length of 0 with data after it");
    uint32_t compressedWord = 0;
    if (!stream.SerializeU32(compressedWord))
        return Damaged(payload, "the compressed length word is missing");
    const uint32_t compressedLength = compressedWord ^ kScrambleWord;
    // The size is compared with the header before the subtraction, which would wrap for a shorter
    // file. A file of 116 bytes allows 100 compressed bytes, and those allow a length of at most
    // 103200; the product is taken in 64 bits so that it cannot overflow.
    if (fileSize < kHeaderSize || compressedLength == 0 || compressedLength > fileSize - kHeaderSize ||
        length > kMaxPayloadLength || uint64_t(length) > uint64_t(kMaxInflateRatio) * compressedLength)
        return Damaged(payload, "lengths that the file cannot hold");
    Array<uint8_t> compressed(kMEMTAG_Container);
    Array<uint8_t> plain(kMEMTAG_String);
    if (!compressed.TryResize(compressedLength) || !plain.TryResize(length))
        return Damaged(payload, "no memory for the payload");
    if (!stream.Serialize(compressed.Data(), compressedLength))
        return Damaged(payload, "the compressed data is cut short");
    Scramble(compressed.Data(), compressedLength);
    if (!Inflate(compressed, length, plain))
        return Damaged(payload, "the data does not inflate to its stored length");
    payload = String(reinterpret_cast<const char*>(plain.Data()), int(length));
    // The constructor returns no status, so a failed allocation is noticed by the length.
    if (payload.Length() != length)
        return Damaged(payload, "no memory for the payload");
    return kSAVE_Ok;
}

}  // namespace Yx
