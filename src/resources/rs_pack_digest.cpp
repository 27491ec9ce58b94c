/*
 * Reduces the mounted game data to a short text and one number. Rs_MountedDataDigest loads the
 * cached pack hashes, walks the mount slots and has HashPack take a pack's hash from the cache or
 * compute it from its two files; the resulting list is written back when it differs from the
 * cache. The loose folders are then hashed afresh, without a cache, and at the end the text itself
 * is hashed. Hashes are chained, one result seeding the next call, so the order of reading is part
 * of the answer.
 */
#include "resources/rs_pack_digest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "platform/os/os_file.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_mount.h"
#include "resources/rs_pack_file.h"
#include "resources/rs_pack_mount.h"

namespace Yx {
namespace {

using rs_digest::CachedPack;
using rs_digest::FormatDigestCache;
using rs_digest::ParseDigestCache;

// The chunk size is part of the result: MurmurHash2 finishes its mixing at the end of a call and
// the next chunk starts from that value, so another size would change the hash of files longer
// than one chunk.
constexpr uint32_t kChunkBytes = 65536;
constexpr char kCacheHeader[] = "data digest cache 1";
// The loose folders the Game world reads: prototypes and scripts, gameplay
// records.
constexpr const char* kLooseFolders[] = {"Data", "Gameplay", "Items"};

// Continues hash over the bytes of the file at path (no root); adds its
// size to bytes. False when it cannot be read whole.
bool HashFileBytes(const char* path, uint32_t& hash, int64_t& bytes) {
    File* file = File::Open(path, File::kRead, kRootNone);
    if (file == nullptr)
        return false;
    file->SetQuiet(true);
    const int64_t size = file->GetSize();
    Array<uint8_t> chunk(kMEMTAG_RsrcSystem);
    chunk.Resize(kChunkBytes);
    bool ok = size >= 0;
    // A file of 150000 bytes is hashed as 65536, 65536 and 18928 bytes. An empty file runs no
    // round and succeeds with the hash unchanged.
    for (int64_t at = 0; ok && at < size; at += kChunkBytes) {
        const uint32_t count = uint32_t(size - at < kChunkBytes ? size - at : kChunkBytes);
        ok = file->Read(chunk.Data(), count) == count;
        hash = MurmurHash2(chunk.Data(), count, hash);
    }
    delete file;
    bytes += size;
    return ok;
}

bool StampOf(const char* path, int64_t& size, uint64_t& time) {
    File* file = File::Open(path, File::kRead, kRootNone);
    if (file == nullptr)
        return false;
    file->SetQuiet(true);
    size = file->GetSize();
    delete file;
    return size >= 0 && GetFileTime(path, kRootNone, &time);
}

std::vector<CachedPack> ReadCache() {
    if (FileSystem::Root(kRootUser).IsEmpty())
        return {};
    File* file = File::Open(kDigestCacheName, File::kRead, kRootUser);
    if (file == nullptr)
        return {};
    file->SetQuiet(true);
    const int64_t size = file->GetSize();
    // An empty file, or one of 16 MiB or more, leaves the text empty; nothing is read and the
    // cache counts as empty, which costs only a new hashing.
    std::string text(size > 0 && size < (int64_t(1) << 24) ? size_t(size) : 0, '\0');
    const bool read = !text.empty() && file->Read(text.data(), uint32_t(text.size())) == int64_t(text.size());
    delete file;
    return read ? ParseDigestCache(text) : std::vector<CachedPack>();
}

void WriteCache(const std::vector<CachedPack>& packs) {
    if (FileSystem::Root(kRootUser).IsEmpty())
        return;
    const std::string text = FormatDigestCache(packs);
    File* file = File::Open(kDigestCacheName, File::kWrite | File::kCreateOrReplace, kRootUser);
    if (file == nullptr)
        return;  // a folder we may not write to: the next start reads the packs again
    file->SetQuiet(true);
    file->Write(text.data(), uint32_t(text.size()));
    delete file;
}

// The pack's hash over its pack file's and index file's bytes ("...~p" and
// "...~h"), from the cache when both files' stamps match.
bool HashPack(const char* path, const std::vector<CachedPack>& cache, CachedPack& out) {
    const size_t length = std::strlen(path);
    if (length == 0)
        return false;
    String indexPath(path, int(length - 1));
    indexPath.AppendChar('h');
    out.path = path;
    // The stamps are taken before the bytes are read: a file that changes in between is kept under
    // its older stamp, so the next start hashes it again.
    if (!StampOf(path, out.stamp.packSize, out.stamp.packTime) ||
        !StampOf(indexPath.CStr(), out.stamp.indexSize, out.stamp.indexTime))
        return false;
    for (const CachedPack& cached : cache)
        if (cached.path == out.path && cached.stamp == out.stamp) {
            out.hash = cached.hash;
            out.bytes = cached.bytes;
            return true;
        }
    // One chain from seed 1, index file first. Cached hashes were made in this order, so a change
    // here needs a new kCacheHeader.
    out.hash = 1;
    out.bytes = 0;
    return HashFileBytes(indexPath.CStr(), out.hash, out.bytes) && HashFileBytes(path, out.hash, out.bytes);
}

// Every file under folder (absolute) in the listing's fixed order, each by
// its path under the root and its bytes; folders are walked depth first.
void HashLooseFolder(const std::string& root, const std::string& folder, uint32_t& hash, uint32_t& files) {
    std::vector<OsFolderEntry> entries;
    if (!OsListFolder((root + "/" + folder).c_str(), nullptr, true, entries))
        return;
    for (const OsFolderEntry& entry : entries) {
        // The name stays relative to the root, so that the place of the installation does not
        // enter the hash.
        const std::string name = folder + "/" + entry.name;
        if (entry.isFolder) {
            HashLooseFolder(root, name, hash, files);
            continue;
        }
        hash = HashStringN(name.c_str(), name.size() + 1, hash);
        int64_t bytes = 0;
        // Without the mark below, a file that cannot be opened would hash like an empty one. It
        // still counts in files.
        if (!HashFileBytes((root + "/" + name).c_str(), hash, bytes))
            hash = HashString("unreadable", hash);
        ++files;
    }
}

}  // namespace

namespace rs_digest {

std::vector<CachedPack> ParseDigestCache(const std::string& text) {
    std::vector<CachedPack> packs;
    if (text.compare(0, sizeof kCacheHeader - 1, kCacheHeader) != 0)
        return packs;
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        // Moved on before the line is parsed, so that skipping a malformed line cannot stall the
        // loop.
        at = end;
        CachedPack pack;
        int pathAt = -1;
        long long bytes = 0;
        // The result does not count %n, so six means that the numbers were read; pathAt then tells
        // where the path starts. In "10 5 20 6 0000000A 30 x~p" it is 22 and the path is "x~p".
        // Taking the rest of the line lets a path hold spaces.
        if (std::sscanf(line.c_str(), "%" SCNd64 " %" SCNu64 " %" SCNd64 " %" SCNu64 " %" SCNx32 " %lld %n",
                        &pack.stamp.packSize, &pack.stamp.packTime, &pack.stamp.indexSize, &pack.stamp.indexTime,
                        &pack.hash, &bytes, &pathAt) < 6 ||
            pathAt <= 0 || size_t(pathAt) >= line.size())
            continue;
        pack.bytes = bytes;
        pack.path = line.substr(size_t(pathAt));
        packs.push_back(std::move(pack));
    }
    return packs;
}

std::string FormatDigestCache(const std::vector<CachedPack>& packs) {
    std::string text = std::string(kCacheHeader) + "\n";
    // Four numbers of up to 20 digits and a sign each, with their spaces.
    char line[96];
    for (const CachedPack& pack : packs) {
        std::snprintf(line, sizeof line, "%" PRId64 " %" PRIu64 " %" PRId64 " %" PRIu64 " ", pack.stamp.packSize,
                      pack.stamp.packTime, pack.stamp.indexSize, pack.stamp.indexTime);
        text += line;
        std::snprintf(line, sizeof line, "%08X %lld ", pack.hash, static_cast<long long>(pack.bytes));
        text += line + pack.path + "\n";
    }
    return text;
}

}  // namespace rs_digest

RsDataDigest Rs_MountedDataDigest() {
    RsDataDigest digest;
    const std::vector<CachedPack> cache = ReadCache();
    std::vector<CachedPack> hashed;
    for (uint32_t slot = 0; slot < Rs_MountedFileCount(); ++slot) {
        const auto* pack = dynamic_cast<const RsPackFile*>(Rs_GetMountedFile(slot));
        if (pack == nullptr || Rs_IsLocalisationPackPath(pack->GetPath()))
            continue;
        CachedPack entry;
        if (!HashPack(pack->GetPath(), cache, entry)) {
            // The pack keeps a line in the text, so the digest differs from that of a peer who can
            // read it, but it does not enter the cache.
            digest.text.AppendString(String::Format("%s (unreadable)\n", pack->ShortName()));
            continue;
        }
        digest.text.AppendString(String::Format("%s %08X (%lld bytes)\n", pack->ShortName(), entry.hash,
                                                static_cast<long long>(entry.bytes)));
        hashed.push_back(std::move(entry));
    }
    if (digest.text.IsEmpty())
        digest.text = "no packs\n";
    // Order counts as well, since the lists are compared place by place; the size test comes first
    // and keeps cache[i] in range. Hashes need no comparison: an equal path and stamp means that
    // the hash came from the cache.
    bool changed = hashed.size() != cache.size();
    for (size_t i = 0; !changed && i < hashed.size(); ++i)
        changed = hashed[i].path != cache[i].path || !(hashed[i].stamp == cache[i].stamp);
    if (changed)
        WriteCache(hashed);

    const String& root = FileSystem::Root(kRootRead);
    uint32_t loose = 1;
    uint32_t files = 0;
    if (!root.IsEmpty())
        for (const char* folder : kLooseFolders)
            HashLooseFolder(root.CStr(), folder, loose, files);
    digest.text.AppendString(String::Format("loose %08X (%u files)\n", loose, files));
    digest.hash = HashString(digest.text.CStr(), 1);
    return digest;
}

}  // namespace Yx
