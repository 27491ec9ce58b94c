/*
 * Converts the munged header between its 64 bytes and a struct, decides whether a munged file may
 * be used, and derives the names of the files that go with it. Parse only decodes and checks the
 * magic, so a reader must go on to Matches for the type and platform and to FitsFile for the sizes
 * before using them. Parse and Write name the same offsets separately and must change together.
 * The munged name and the parameter name share one rule for where a path's extension starts and
 * one for the type's extension text.
 */
#include "resources/rs_munged_header.h"

#include <cstring>

#include "resources/files/path_util.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

uint32_t Be32(const uint8_t* p) {
    // Put together byte by byte, so neither the processor's byte order nor the alignment of p
    // matters: 00 00 01 02 gives 258. The casts come before the shifts so that a high top byte
    // does not land in the sign bit of an int.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void PutBe32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// The type's extension text: the first item of its extensions, without a
// leading '.'.
String ExtensionText(const Rs_Descriptor& descriptor) {
    const char* text = descriptor.extensions != nullptr ? descriptor.extensions : "";
    if (text[0] == '.')
        ++text;
    // ".dds,.tga" gives "dds"; without a comma the length -1 stands for the whole text.
    const char* comma = std::strchr(text, ',');
    return String(text, comma != nullptr ? int(comma - text) : -1);
}

// The length of path without its extension (the last '.' with no separator
// after it).
size_t StemLength(const char* path) {
    const size_t length = std::strlen(path);
    // i stays one past the character looked at, so the unsigned counter can end at 0 without
    // wrapping. "tex\a.tga" gives 5, while "v1.2\readme" stops at the separator and keeps its full
    // length.
    for (size_t i = length; i > 0; --i) {
        if (IsPathSeparator(path[i - 1]))
            break;
        if (path[i - 1] == '.')
            return i - 1;
    }
    return length;
}

}  // namespace

RsMungedHeader RsMungedHeader::For(const Rs_Descriptor& descriptor) {
    // Kind, sizes and hash keep their defaults; the writer fills them in once it knows them.
    RsMungedHeader header;
    header.typeVersion = descriptor.version;
    header.typeHash = descriptor.typeHash;
    header.layoutSignature = descriptor.layoutSignature;
    return header;
}

bool RsMungedHeader::Parse(const uint8_t* bytes) {
    // bytes must hold all 64 header bytes, since the fields are read before the magic is checked.
    version = uint16_t((bytes[4] << 8) | bytes[5]);
    platform = uint16_t((bytes[6] << 8) | bytes[7]);
    typeVersion = Be32(bytes + 8);
    typeHash = Be32(bytes + 12);
    layoutSignature = Be32(bytes + 16);
    kind = bytes[23];
    dataSize = Be32(bytes + 24);
    storedSize = Be32(bytes + 28);
    extraSize = Be32(bytes + 32);
    std::memcpy(hash.bytes, bytes + 36, sizeof hash.bytes);
    return std::memcmp(bytes, "yxcf", 4) == 0;
}

void RsMungedHeader::Write(uint8_t* bytes) const {
    // Clears the bytes that no field covers (20 to 22 and 52 to 63), so equal headers give equal
    // bytes.
    std::memset(bytes, 0, kMungedHeaderBytes);
    std::memcpy(bytes, "yxcf", 4);
    bytes[4] = uint8_t(version >> 8);
    bytes[5] = uint8_t(version);
    bytes[6] = uint8_t(platform >> 8);
    bytes[7] = uint8_t(platform);
    PutBe32(bytes + 8, typeVersion);
    PutBe32(bytes + 12, typeHash);
    PutBe32(bytes + 16, layoutSignature);
    bytes[23] = kind;
    PutBe32(bytes + 24, dataSize);
    PutBe32(bytes + 28, storedSize);
    PutBe32(bytes + 32, extraSize);
    std::memcpy(bytes + 36, hash.bytes, sizeof hash.bytes);
}

bool RsMungedHeader::Matches(const Rs_Descriptor& descriptor, uint16_t expectedPlatform) const {
    // Versions are compared for equality, so a file from a newer type version is refused just like
    // one from an older.
    return version == kMungedVersion && platform == expectedPlatform && typeVersion == descriptor.version &&
           layoutSignature == descriptor.layoutSignature && (kind == 1 || kind == 2) && typeHash == descriptor.typeHash;
}

bool RsMungedHeader::FitsFile(int64_t fileSize) const {
    // 64-bit sums: sizes near 4 GiB must not wrap into small ones.
    const uint64_t expanded = uint64_t(dataSize) + extraSize;
    // The first test keeps the subtraction from wrapping on a file shorter than the header. A file
    // of 164 bytes admits at most 100 stored bytes. Kind 1 is stored as it is, so its stored size
    // must equal data plus extra; a deflated size has no such relation.
    return fileSize >= int64_t(kMungedHeaderBytes) && uint64_t(storedSize) <= uint64_t(fileSize) - kMungedHeaderBytes &&
           storedSize <= kMungedMaxBytes && expanded <= kMungedMaxBytes && (kind != 1 || storedSize == expanded);
}

void RsMungedHeader::FillReadInfo(RsReadInfo& info) const {
    info.compression = kind;
    info.storedSize = storedSize;
    info.unpackedSize = dataSize;
    info.extraSize = extraSize;
    info.hash = hash;
}

const char* Rs_MungedStaleReason(uint64_t sourceTime, uint64_t paramsTime, bool paramsAccept, uint64_t mungedTime) {
    // Strictly newer: at mungedTime 100 a source of 100 passes and one of 101 is stale. This
    // differs from Rs_DependencyIsNewer, where equal times count as newer. When several reasons
    // hold, the first in this order is given.
    if (sourceTime > mungedTime)
        return kMungedOodSource;
    if (paramsTime > mungedTime)
        return kMungedOodParams;
    if (!paramsAccept)
        return kMungedParamsOverride;
    return nullptr;
}

String Rs_MungedName(const char* entryName, const Rs_Descriptor& descriptor) {
    if (entryName == nullptr || IsAbsolutePath(entryName))
        return String();
    // "tex\wall.tga" of a type with the text "dds" becomes "tex\wall.dds~c".
    return String::Format("%.*s.%s~c", int(StemLength(entryName)), entryName, ExtensionText(descriptor).CStr());
}

String Rs_DependencyListPath(const char* mungedPath) {
    const char* path = mungedPath != nullptr ? mungedPath : "";
    const size_t length = std::strlen(path);
    // "~" and one character: that character becomes 'd'.
    if (length >= 2 && path[length - 2] == '~')
        return String::Format("%.*sd", int(length - 1), path);
    return String::Format("%s.dep", path);
}

String Rs_AssetParamsPath(const char* sourcePath, const Rs_Descriptor& descriptor) {
    const char* path = sourcePath != nullptr ? sourcePath : "";
    // Uses the same stem and extension text as Rs_MungedName, so both files of an asset differ
    // only in the last character. A null path counts as empty.
    return String::Format("%.*s.%s~m", int(StemLength(path)), path, ExtensionText(descriptor).CStr());
}

uint8_t Rs_MungedKind(const Rs_Descriptor& descriptor, uint64_t dataSize, bool compressionAllowed) {
    // A text record of 4095 bytes is stored and one of 4096 deflated. Only the data part counts
    // here, not the extra part, and compressionAllowed false gives kind 1 whatever the size.
    const bool wantsDeflate = descriptor.kind != kRsKindTextRecord || dataSize > 4095;
    return wantsDeflate && compressionAllowed ? 2 : 1;
}

}  // namespace Yx
