#include "resources/rs_pack_digest.h"

#include <cstring>

#include "core/hash.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_file.h"
#include "resources/rs_pack_mount.h"

namespace Yx {
namespace {

constexpr uint32_t kChunkBytes = 65536;

// The hash of the index file beside the pack at path ("...~p" → "...~h")
// and its size; false when it cannot be read.
bool HashIndexFile(const char* path, uint32_t& hash, int64_t& size) {
    const size_t length = std::strlen(path);
    if (length == 0)
        return false;
    String indexPath(path, int(length - 1));
    indexPath.AppendChar('h');
    File* file = File::Open(indexPath.CStr(), File::kRead, kRootNone);
    if (file == nullptr)
        return false;
    file->SetQuiet(true);
    size = file->GetSize();
    hash = 1;
    Array<uint8_t> chunk(kMEMTAG_RsrcSystem);
    chunk.Resize(kChunkBytes);
    bool ok = size >= 0;
    for (int64_t at = 0; ok && at < size; at += kChunkBytes) {
        const uint32_t count = uint32_t(size - at < kChunkBytes ? size - at : kChunkBytes);
        ok = file->Read(chunk.Data(), count) == count;
        hash = HashBlock(hash, chunk.Data(), count);
    }
    delete file;
    return ok;
}

}  // namespace

RsDataDigest Rs_MountedDataDigest() {
    RsDataDigest digest;
    for (uint32_t slot = 0; slot < Rs_MountedFileCount(); ++slot) {
        const auto* pack = dynamic_cast<const RsPackFile*>(Rs_GetMountedFile(slot));
        if (pack == nullptr || Rs_IsLocalisationPackPath(pack->GetPath()))
            continue;
        uint32_t hash = 0;
        int64_t size = 0;
        const bool read = HashIndexFile(pack->GetPath(), hash, size);
        digest.text.AppendString(
            read ? String::Format("%s %08X (%lld bytes)\n", pack->ShortName(), hash, static_cast<long long>(size))
                 : String::Format("%s (index unreadable)\n", pack->ShortName()));
    }
    if (digest.text.IsEmpty())
        digest.text = "no packs\n";
    digest.hash = HashString(digest.text.CStr(), 1);
    return digest;
}

}  // namespace Yx
