/*
 * Reads a pack's index file into memory and checks it, so that later code can follow an entry's
 * indices without testing them. RsPackIndex::Read takes the header first, proves that the sections
 * fit the file, allocates, and then fills types, names, entries and hashes before checking the
 * entries against them. An IndexReader does the seeking and reading and records the reason for a
 * failure; the flag ok carries that failure past the remaining steps to a final Clear. The numbers
 * are stored with the high byte first, and Be turns them into host values.
 */
#include "resources/rs_pack_index.h"

#include <cstring>

#include "resources/files/file.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

// The first byte is the highest: 00 00 01 02 gives 258. At most eight bytes fit the result.
uint64_t Be(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A section of length bytes at offset lies inside a file of size bytes.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

class IndexReader {
public:
    IndexReader(File& file, String& error) : m_file(file), m_error(error) {}

    // Exactly length bytes at offset; a seek that does not land or a short
    // read fails.
    bool ReadAt(uint64_t offset, void* out, uint64_t length, const char* what) {
        if (m_file.Seek(int64_t(offset), File::kSeekBegin) != int64_t(offset))
            return Fail("the seek to the %s does not land", what);
        return Read(out, length, what);
    }
    bool Read(void* out, uint64_t length, const char* what) {
        uint8_t* at = static_cast<uint8_t*>(out);
        while (length > 0) {
            // ReadNow is given a 32-bit count, so a long section goes in parts of at most 1 GiB:
            // 2.5 GiB takes three calls. A length of 0 succeeds without reading.
            const uint32_t part = length > (1u << 30) ? (1u << 30) : uint32_t(length);
            if (m_file.ReadNow(at, part) != int64_t(part))
                return Fail("the %s is cut short", what);
            at += part;
            length -= part;
        }
        return true;
    }
    bool Skip(uint64_t length, const char* what) {
        const int64_t target = m_file.Tell() + int64_t(length);
        if (m_file.Seek(target, File::kSeekBegin) != target)
            return Fail("the %s is cut short", what);
        return true;
    }
    // Answers false so that a caller can record the reason and fail in one expression. Without
    // arguments the text is assigned as it is, not treated as a format.
    template <typename... Args>
    bool Fail(const char* format, Args... args) {
        if constexpr (sizeof...(Args) == 0)
            m_error = format;
        else
            m_error.Printf(format, args...);
        return false;
    }

private:
    File& m_file;
    String& m_error;
};

}  // namespace

bool RsPackEntry::Make(uint64_t extraSize, uint64_t nameOffset, uint64_t dataSize, uint32_t kind, uint32_t typeIndex,
                       uint64_t storedSize, uint64_t offset, RsPackEntry& out) {
    // The fields are shifted into place without masks, so a value too large would spill into its
    // neighbour; hence the test first, which leaves out untouched on failure. For w1, kind 3, type
    // 2, stored size 1 and offset 0 give 12 + 64 + 4096 = 4172.
    if (extraSize > kRsPackMaxExtra || nameOffset > kRsPackMaxNameOffset || dataSize > kRsPackMaxData || kind > 7 ||
        typeIndex >= kRsPackMaxTypes || storedSize > kRsPackMaxStored || offset > kRsPackMaxOffset)
        return false;
    out.w0 = (extraSize << 1) | (nameOffset << 19) | (dataSize << 40);
    out.w1 = (uint64_t(kind) << 2) | (uint64_t(typeIndex) << 5) | (storedSize << 12) | (offset << 35);
    return true;
}

void RsPackIndex::Clear() {
    header = {};
    types.Clear();
    descriptors.Clear();
    names.Clear();
    entries.Clear();
    hashIndex.Clear();
    hashes.Clear();
}

bool RsPackIndex::Read(File& file, int64_t dataFileSize, String& error) {
    // Arrays of an earlier read go first, so the early returns below leave them empty. The error
    // text is written only on failure; success does not clear it.
    Clear();
    IndexReader in(file, error);
    const int64_t signedSize = file.GetSize();
    if (signedSize < 0)
        return in.Fail("its size is unknown");
    const uint64_t size = uint64_t(signedSize);

    // The fields are picked out at fixed offsets, the last one at 84 to 87, instead of copying the
    // bytes over the struct, so neither padding nor the host's byte order matters.
    uint8_t raw[kRsPackHeaderBytes];
    if (!in.ReadAt(0, raw, sizeof raw, "header"))
        return false;
    RsPackHeader& h = header;
    std::memcpy(h.magic, raw, 4);
    h.version = raw[4];
    h.flags = raw[5];
    h.mustBeZero = uint16_t(Be(raw + 6, 2));
    h.typeTableOffset = Be(raw + 8, 8);
    h.nameBlockOffset = Be(raw + 16, 8);
    h.typeCount = uint32_t(Be(raw + 24, 4));
    h.nameBlockSize = uint32_t(Be(raw + 28, 4));
    h.entryCount = uint32_t(Be(raw + 32, 4));
    h.reserved0 = uint32_t(Be(raw + 36, 4));
    h.carried[0] = Be(raw + 40, 8);
    h.carried[1] = Be(raw + 48, 8);
    h.tocOffset = Be(raw + 56, 8);
    h.hashIndexOffset = Be(raw + 64, 8);
    h.hashTableOffset = Be(raw + 72, 8);
    h.hashCount = uint32_t(Be(raw + 80, 4));
    h.reserved1 = uint32_t(Be(raw + 84, 4));

    // The first test that fails gives the reason. Inside subtracts instead of adding: an offset 8
    // below the 64-bit limit with a length of 16 would wrap to a small sum and seem to fit.
    bool ok = true;
    if (std::memcmp(h.magic, "yxpf", 4) != 0)
        ok = in.Fail("its magic is not \"yxpf\"");
    else if (h.version != kRsPackVersion)
        ok = in.Fail("its version is %u, not %u", h.version, kRsPackVersion);
    else if (h.mustBeZero != 0)
        ok = in.Fail("the field at offset 6 is %u, not 0", h.mustBeZero);
    // Every section inside the file before anything is allocated; a type
    // record takes at least 16 bytes.
    else if (h.typeCount > kRsPackMaxTypes || !Inside(h.typeTableOffset, uint64_t(h.typeCount) * 16, size))
        ok = in.Fail("its type table (%u types at %llu) does not fit", h.typeCount,
                     (unsigned long long)h.typeTableOffset);
    else if (!Inside(h.nameBlockOffset, h.nameBlockSize, size))
        ok = in.Fail("its name block (%u bytes at %llu) does not fit", h.nameBlockSize,
                     (unsigned long long)h.nameBlockOffset);
    else if (h.entryCount > kRsPackMaxStored || !Inside(h.tocOffset, uint64_t(h.entryCount) * 16, size))
        ok = in.Fail("its table of contents (%u entries at %llu) does not fit", h.entryCount,
                     (unsigned long long)h.tocOffset);
    else if (!Inside(h.hashIndexOffset, uint64_t(h.entryCount) * 2, size))
        ok = in.Fail("its hash index array (%u entries at %llu) does not fit", h.entryCount,
                     (unsigned long long)h.hashIndexOffset);
    else if (h.hashCount > kRsPackMaxHashRecords || !Inside(h.hashTableOffset, uint64_t(h.hashCount) * 16, size))
        ok = in.Fail("its hash table (%u records at %llu) does not fit", h.hashCount,
                     (unsigned long long)h.hashTableOffset);
    // The arrays are still empty here, but the header keeps the values read, so a caller must go
    // by the result.
    if (!ok)
        return false;

    // The name block gets one byte more than the file holds, for a terminating zero.
    if (!types.TryResize(h.typeCount) || !descriptors.TryResize(h.typeCount) || !names.TryResize(h.nameBlockSize + 1) ||
        !entries.TryResize(h.entryCount) || !hashIndex.TryResize(h.entryCount) || !hashes.TryResize(h.hashCount)) {
        Clear();
        return in.Fail("out of memory");
    }

    if (h.typeCount > 0 && file.Seek(int64_t(h.typeTableOffset), File::kSeekBegin) != int64_t(h.typeTableOffset))
        ok = in.Fail("the seek to the type table does not land");
    // Records vary in length (a 4-byte length, the name, three 4-byte words), so they are read one
    // after another from a single seek and each must be consumed whole.
    for (uint32_t t = 0; ok && t < h.typeCount; ++t) {
        RsPackType& type = types[t];
        uint8_t word[4];
        ok = in.Read(word, 4, "type table");
        const uint32_t length = ok ? uint32_t(Be(word, 4)) : 0;
        // With a length of 70, 64 bytes are kept and 6 skipped, and the last kept byte then
        // becomes the terminator. The skip keeps the words that follow in step.
        const uint32_t kept = length < kRsPackTypeNameBytes ? length : kRsPackTypeNameBytes;
        std::memset(type.name, 0, sizeof type.name);
        ok = ok && in.Read(type.name, kept, "type table") && in.Skip(length - kept, "type table");
        // A name is cut to 63 characters and always terminated.
        type.name[kRsPackTypeNameBytes - 1] = 0;
        uint8_t words[12];
        ok = ok && in.Read(words, sizeof words, "type table");
        if (!ok)
            break;
        for (int w = 0; w < 3; ++w)
            type.words[w] = uint32_t(Be(words + 4 * w, 4));
        // Resource types must be registered before a pack is read: a single unknown type refuses
        // the whole index.
        descriptors[t] = Rs_FindDescriptor(type.name);
        if (descriptors[t] == nullptr)
            ok = in.Fail("its type \"%s\" is not a registered resource type", type.name);
    }

    ok = ok && in.ReadAt(h.nameBlockOffset, names.Data(), h.nameBlockSize, "name block");
    if (ok)
        names[h.nameBlockSize] = 0;

    if (ok && h.entryCount > 0) {
        Array<uint8_t> raw16(kMEMTAG_RsrcSystem);
        ok = raw16.TryResize(h.entryCount * 16) || in.Fail("out of memory");
        ok = ok && in.ReadAt(h.tocOffset, raw16.Data(), uint64_t(h.entryCount) * 16, "table of contents");
        for (uint32_t i = 0; ok && i < h.entryCount; ++i) {
            entries[i].w0 = Be(&raw16[i * 16], 8);
            entries[i].w1 = Be(&raw16[i * 16 + 8], 8);
        }
        // The buffer of the table of contents is used again; it has 16 bytes per entry and this
        // array needs 2.
        ok = ok && in.ReadAt(h.hashIndexOffset, raw16.Data(), uint64_t(h.entryCount) * 2, "hash index array");
        for (uint32_t i = 0; ok && i < h.entryCount; ++i)
            hashIndex[i] = uint16_t(Be(&raw16[i * 2], 2));
    }
    if (ok && h.hashCount > 0)
        ok = in.ReadAt(h.hashTableOffset, hashes.Data(), uint64_t(h.hashCount) * 16, "hash table");

    // The invariants the builder promises, checked: every index in range.
    for (uint32_t i = 0; ok && i < h.entryCount; ++i) {
        // RsPackFile indexes descriptors, names and hashes by these values without further tests.
        // A name must end inside the block itself: in a 4-byte block holding "a", a zero, "b" and
        // "c", offset 0 passes and offset 2 fails, although the added zero follows.
        const RsPackEntry& entry = entries[i];
        if (entry.TypeIndex() >= h.typeCount)
            ok = in.Fail("entry %u names type %u of %u", i, entry.TypeIndex(), h.typeCount);
        else if (entry.NameOffset() >= h.nameBlockSize)
            ok = in.Fail("entry %u names offset %u of a %u-byte name block", i, entry.NameOffset(), h.nameBlockSize);
        else if (std::memchr(&names[entry.NameOffset()], 0, h.nameBlockSize - entry.NameOffset()) == nullptr)
            ok = in.Fail("entry %u's name at offset %u runs off the name block unterminated", i, entry.NameOffset());
        else if (hashIndex[i] >= h.hashCount)
            ok = in.Fail("entry %u names hash record %u of %u", i, hashIndex[i], h.hashCount);
    }
    // A negative size means that the caller has no data file yet and calls CheckDataFile later.
    ok = ok && (dataFileSize < 0 || CheckDataFile(uint64_t(dataFileSize), error));
    if (!ok)
        Clear();
    return ok;
}

bool RsPackIndex::CheckDataFile(uint64_t size, String& error) const {
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        // In a file of 100 bytes, 10 bytes at 90 pass and 11 do not; an entry of no bytes may lie
        // at 100 itself.
        if (!Inside(entries[i].Offset(), entries[i].StoredSize(), size)) {
            error.Printf("entry %u (%u bytes at %llu) lies outside the %llu-byte data file", i, entries[i].StoredSize(),
                         (unsigned long long)entries[i].Offset(), (unsigned long long)size);
            return false;
        }
    }
    return true;
}

}  // namespace Yx
