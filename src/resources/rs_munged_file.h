// Writing a resource's munged file and building an instance from one: the
// two ends of munging, without the search for files or the staleness checks
// around them.
#pragma once
#include <cstdint>

namespace Yx {

class File;
struct Rs_Descriptor;
struct RsHashRecord;

// Writes instance's munged form to out: the type's manager writes the extra
// part, the data part and the hash record (its references coded for row);
// the parts are stored or deflated (Rs_MungedKind) after the header. False
// for an empty data part or a failed write; out's contents are then not a
// munged file and the caller deletes it.
bool Rs_WriteMungedFile(void* instance, const Rs_Descriptor& descriptor, bool compressionAllowed, File& out,
                        uint32_t row = 0);

// The same from parts the caller made (a tool that codes references its own
// way): the data part (not empty), the extra part (may be empty) and the hash
// record of descriptor's type.
bool Rs_WriteMungedParts(const Rs_Descriptor& descriptor, const void* extra, uint64_t extraSize, const void* data,
                         uint64_t dataSize, const RsHashRecord& hash, bool compressionAllowed, File& out);

// A new instance built by the type's manager from a munged file of
// platform; null with the reason ("Bad header" for a header that is short,
// of another type, version or platform, or whose sizes do not fit the file)
// or without one (the stream or the build failed, logged).
void* Rs_LoadMungedFile(File& in, const Rs_Descriptor& descriptor, uint16_t platform, const char** reason);

}  // namespace Yx
