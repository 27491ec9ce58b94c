/*
 * Keeps resource entries on disk in numbered pairs, an index of fixed-size records and a data
 * file, listed by one master index. Init reads the master, checks each pair against its digest and
 * fills m_lookup, which leads from a row to a file and record. A write runs through BeginWrite,
 * WriteCtx::Write and EndWrite, one context at a time, into a single open pair that CloseWriting
 * seals and lists. OpenEntry serves closed pairs only. m_lock guards the files, the lookup and the
 * open pair, and lookups by row find nothing until Init has enabled the cache.
 */
#include "resources/rs_cache_mgr.h"

#include <openssl/evp.h>

#include <cstring>

#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_file.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_descriptor.h"

namespace Yx {

namespace {

// The digest of an index file covers this salt first (its zero included)
// and the footer ends with the guard word. Both are fixed: a cache written
// by one build must check out in the next.
constexpr char kSalt[10] = "YxAsCache";
constexpr uint32_t kGuardWord = 0x7E57CAC4u;
constexpr uint32_t kDigestBytes = 16;
constexpr uint32_t kMasterEntryBytes = 8;
// Descriptor flags: only types that ask for it are cached, and never ones
// that read or write around the cache.
constexpr uint32_t kCacheFlagMask = 0x10A;
constexpr uint32_t kCacheFlagWanted = 0x100;
constexpr size_t kInitStackBytes = 64 * 1024;

// Writes the lowest byte first whatever the machine's byte order, so 0x01020304 is stored as 04 03
// 02 01.
void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* in) {
    // Each byte is widened before its shift; a plain uint8_t would become a signed int, and a high
    // byte shifted by 24 could overflow it.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Accumulates an MD5 that starts with the salt. m_ok latches the first failure: later Add calls do
// nothing and Finish returns false, so callers need to check only Finish. Finish ends the OpenSSL
// context, so call it once, after the last Add.
class Digest {
public:
    Digest() : m_ctx(EVP_MD_CTX_new()) {
        m_ok = m_ctx != nullptr && EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) == 1;
        Add(kSalt, sizeof kSalt);
    }
    ~Digest() { EVP_MD_CTX_free(m_ctx); }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const void* data, size_t size) { m_ok = m_ok && EVP_DigestUpdate(m_ctx, data, size) == 1; }
    // False when the digest could not be made.
    bool Finish(uint8_t (&out)[kDigestBytes]) {
        unsigned int length = 0;
        m_ok = m_ok && EVP_DigestFinal_ex(m_ctx, out, &length) == 1 && length == kDigestBytes;
        return m_ok;
    }

private:
    EVP_MD_CTX* m_ctx;
    bool m_ok;
};

bool ReadExactly(File& file, void* buffer, uint32_t size) { return file.ReadNow(buffer, size) == int64_t(size); }
bool WriteExactly(File& file, const void* buffer, uint32_t size) {
    return file.WriteNow(buffer, size) == int64_t(size);
}

}  // namespace

// One index and data pair in memory. Its place in records is what a Slot stores, so records may be
// appended but not reordered. It owns the data handle that OpenEntry lends out.
struct Rs_CacheMgr::CacheFile {
    // The generation of the last use; ReclaimOldest removes the file with the lowest value.
    uint32_t stamp = 0;
    uint32_t number = 0;
    File* data = nullptr;
    bool closed = false;
    Array<Rs_CacheRecord> records;

    ~CacheFile() { delete data; }
};

// The one pair open for writing. It owns its CacheFile until CloseWriting moves that into m_files
// and clears the pointer; otherwise the destructor frees it along with both handles.
struct Rs_CacheMgr::Writing {
    File* index = nullptr;
    // The end of the last committed entry, padding included. Only EndWrite advances it.
    uint32_t position = 0;
    uint32_t limit = kFileSizeLimit;
    Digest digest;
    CacheFile* file = nullptr;
    // A record went into the index file without being committed: the file
    // must never be listed, since its footer would vouch for it.
    bool uncommitted = false;

    ~Writing() {
        delete index;
        delete file;
    }
};

// ---- Records.

void Rs_CacheRecord::Encode(uint8_t* out) const {
    // Clears bytes 1 to 3, which no field fills, so that equal records encode to equal bytes and
    // the digest does not depend on leftover memory. Decode must use the same offsets.
    std::memset(out, 0, kBytes);
    out[0] = compression;
    PutU32(out + 4, dataSize);
    PutU32(out + 8, storedSize);
    PutU32(out + 12, extraSize);
    std::memcpy(out + 16, hash.bytes, sizeof hash.bytes);
    PutU32(out + 32, position);
    PutU32(out + 36, key);
}

Rs_CacheRecord Rs_CacheRecord::Decode(const uint8_t* in) {
    Rs_CacheRecord record;
    record.compression = in[0];
    record.dataSize = GetU32(in + 4);
    record.storedSize = GetU32(in + 8);
    record.extraSize = GetU32(in + 12);
    std::memcpy(record.hash.bytes, in + 16, sizeof record.hash.bytes);
    record.position = GetU32(in + 32);
    record.key = GetU32(in + 36);
    return record;
}

void Rs_CacheRecord::ToReadInfo(RsReadInfo& info) const {
    info.compression = compression;
    info.unpackedSize = dataSize;
    info.storedSize = storedSize;
    info.extraSize = extraSize;
    info.hash = hash;
}

// ---- Life.

Rs_CacheMgr::Rs_CacheMgr(const Rs_CacheSettings& settings) { Configure(settings); }

bool Rs_CacheMgr::Configure(const Rs_CacheSettings& settings) {
    // Settings are fixed once initialisation has started or the cache is on, since Init reads the
    // folder and every stored position depends on the alignment.
    if (m_initThread != nullptr || IsEnabled())
        return false;
    m_settings = settings;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6 & 5 is 4.
    // Zero is tested separately because RoundUp divides by the alignment.
    if (m_settings.alignment == 0 || (m_settings.alignment & (m_settings.alignment - 1)) != 0)
        m_settings.alignment = FileSystem::kSectorSize;
    return true;
}

Rs_CacheMgr::~Rs_CacheMgr() {
    // Must come before the lock: Init takes m_lock itself, so waiting for its thread while holding
    // the lock would deadlock.
    WaitForInit();
    OsLock hold(m_lock);
    // A pair still being written is discarded, not sealed. Call FinishCurrentFile beforehand to
    // keep its entries.
    DropWriting();
    for (CacheFile* file : m_files)
        delete file;
}

void Rs_CacheMgr::StartInit() {
    if (!m_settings.allowed || m_initThread != nullptr)
        return;
    m_initThread = new Thread(
        [](void* self) {
            static_cast<Rs_CacheMgr*>(self)->Init();
            return int32_t(0);
        },
        this, "Init Asset Cache", kInitStackBytes, kThreadPriorityHighest);
    if (m_initThread == nullptr || !m_initThread->IsValid()) {
        Trace::Printf(TT_Resource, TL_Error, "The asset cache's initialisation thread cannot be made");
        delete m_initThread;
        m_initThread = nullptr;
        return;
    }
    m_initThread->Resume();
}

void Rs_CacheMgr::WaitForInit() {
    if (m_initThread == nullptr)
        return;
    m_initThread->WaitForExit(-1);
    delete m_initThread;
    m_initThread = nullptr;
}

// Runs on the initialisation thread. The early returns leave m_enabled unset, so the cache behaves
// as if it held nothing.
void Rs_CacheMgr::Init() {
    if (m_settings.useMungedData || m_settings.useIntermediateData)
        return;
    if (m_settings.baseFolder.IsEmpty() || m_settings.baseFolder.Length() >= kMaxBaseFolder) {
        Trace::Printf(TT_Resource, TL_Warning, "The asset cache stays off: base folder '%s' is unusable",
                      m_settings.baseFolder.CStr());
        return;
    }
    OsLock hold(m_lock);
    m_folder = String::Format("%s%ct", m_settings.baseFolder.CStr(), '\\');
    Array<uint32_t> numbers;
    Array<uint32_t> stamps;
    bool failed = false;
    if (ReadMaster(numbers, stamps, failed)) {
        uint32_t newest = 0;
        for (uint32_t i = 0; i < numbers.Count(); ++i) {
            // A pair that fails its checks is skipped without condemning the rest, and its stamp
            // does not count towards the generation.
            if (LoadPair(numbers[i], stamps[i]) && stamps[i] > newest)
                newest = stamps[i];
        }
        m_generation.store(newest, std::memory_order_relaxed);
    }
    // Only a damaged master clears the folder. A missing one leaves failed false, and the cache
    // simply starts empty.
    if (failed) {
        Trace::Printf(TT_Resource, TL_Warning, "The asset cache's master index is damaged; the cache starts empty");
        char path[1024];
        if (MakeFullPath(m_folder.CStr(), path, sizeof path, kRootNone) != nullptr) {
            DeleteFolderContents(path);
            OsRemoveFolder(path);
        }
    }
    // Comes last, with release order, so that a thread that sees the cache enabled with acquire
    // order also sees the files and lookup filled above.
    m_enabled.store(1, std::memory_order_release);
}

// ---- Files.

String Rs_CacheMgr::MasterName() const { return String::Format("%s%cCache.mi", m_folder.CStr(), '\\'); }

String Rs_CacheMgr::PairName(uint32_t number, const char* extension) const {
    return String::Format("%s%cCache_%05u.%s", m_folder.CStr(), '\\', unsigned(number), extension);
}

uint32_t Rs_CacheMgr::RoundUp(uint64_t value) const {
    const uint64_t a = m_settings.alignment;
    // With an alignment of 4096, 0 stays 0, 4096 stays 4096 and 5000 becomes 8192. A result beyond
    // 32 bits is clamped instead of wrapping to a small number.
    const uint64_t rounded = (value + a - 1) / a * a;
    return rounded > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(rounded);
}

// False for a missing master index (an empty cache); failed for a damaged one.
bool Rs_CacheMgr::ReadMaster(Array<uint32_t>& numbers, Array<uint32_t>& stamps, bool& failed) {
    File* master = File::Open(MasterName().CStr(), File::kRead, kRootNone);
    if (master == nullptr)
        return false;
    master->SetQuiet(true);
    const int64_t size = master->GetSize();
    uint8_t word[kMasterEntryBytes];
    // A valid master is one magic word plus whole 8-byte entries, so 20 bytes hold two entries and
    // 22 bytes are damaged.
    failed = size < 4 || (size - 4) % kMasterEntryBytes != 0 || !ReadExactly(*master, word, 4) ||
             GetU32(word) != kMasterMagic;
    for (int64_t left = failed ? 0 : (size - 4) / kMasterEntryBytes; left > 0; --left) {
        if (!ReadExactly(*master, word, kMasterEntryBytes)) {
            failed = true;
            break;
        }
        const uint32_t number = GetU32(word);
        // More entries than files, or a number listed twice, are not ours.
        if (numbers.Count() >= kMaxFiles || numbers.Find(number) >= 0 || number > 99999) {
            failed = true;
            break;
        }
        numbers.PushBack(number);
        stamps.PushBack(GetU32(word + 4));
    }
    delete master;
    if (failed) {
        numbers.Clear();
        stamps.Clear();
    }
    return !failed;
}

bool Rs_CacheMgr::LoadPair(uint32_t number, uint32_t stamp) {
    File* data = File::Open(PairName(number, "td").CStr(), File::kRead, kRootNone);
    File* index = File::Open(PairName(number, "ti").CStr(), File::kRead, kRootNone);
    bool valid = data != nullptr && index != nullptr;
    auto* file = new CacheFile;
    file->number = number;
    file->stamp = stamp;
    file->closed = true;
    // From here the CacheFile owns the data handle, so deleting it on failure closes the handle
    // too. The index is needed only during this call and is deleted either way.
    file->data = data;
    if (valid) {
        data->SetQuiet(true);
        index->SetQuiet(true);
        const int64_t size = index->GetSize();
        const int64_t dataSize = data->GetSize();
        valid = size >= kFooterBytes && (size - kFooterBytes) % Rs_CacheRecord::kBytes == 0 && dataSize >= 0;
        Digest digest;
        uint8_t bytes[Rs_CacheRecord::kBytes];
        for (int64_t n = valid ? (size - kFooterBytes) / Rs_CacheRecord::kBytes : 0; n > 0 && valid; --n) {
            valid = ReadExactly(*index, bytes, sizeof bytes);
            digest.Add(bytes, sizeof bytes);
            const Rs_CacheRecord record = Rs_CacheRecord::Decode(bytes);
            // A copy reaching past its data file is not read.
            valid = valid && uint64_t(record.position) + record.storedSize <= uint64_t(dataSize);
            file->records.PushBack(record);
        }
        uint8_t footer[kFooterBytes];
        uint8_t expected[kDigestBytes];
        valid = valid && ReadExactly(*index, footer, kFooterBytes) && digest.Finish(expected) &&
                std::memcmp(footer, expected, kDigestBytes) == 0 && GetU32(footer + kDigestBytes) == kGuardWord;
    }
    delete index;
    if (!valid) {
        Trace::Printf(TT_Resource, TL_Warning, "Asset cache file %05u is damaged and ignored", unsigned(number));
        delete file;
        return false;
    }
    // The lookup is touched only after the whole index has passed, so a rejected pair leaves no
    // slot pointing at a deleted file.
    for (uint32_t i = 0; i < file->records.Count(); ++i) {
        // A row cached twice keeps its first copy.
        if (!m_lookup.Contains(file->records[i].key))
            m_lookup.Set(file->records[i].key, Slot{file, i});
    }
    m_files.PushBack(file);
    return true;
}

// Rewrites the whole list from m_files, so the pair being written is absent. Stamps are stored
// relative to the oldest: 5, 7 and 9 become 0, 2 and 4, which keeps their order for the next
// start. Uses noted by OpenEntry reach the disk only through this call.
void Rs_CacheMgr::WriteMaster() {
    uint32_t oldest = 0xFFFFFFFFu;
    for (const CacheFile* file : m_files)
        oldest = file->stamp < oldest ? file->stamp : oldest;
    Array<uint8_t> bytes;
    bytes.Resize(4 + m_files.Count() * kMasterEntryBytes);
    PutU32(bytes.Data(), kMasterMagic);
    for (uint32_t i = 0; i < m_files.Count(); ++i) {
        PutU32(bytes.Data() + 4 + i * kMasterEntryBytes, m_files[i]->number);
        PutU32(bytes.Data() + 8 + i * kMasterEntryBytes, m_files[i]->stamp - oldest);
    }
    File* master = File::Open(MasterName().CStr(), File::kCreateOrReplace | File::kWrite, kRootNone);
    if (master == nullptr || !WriteExactly(*master, bytes.Data(), bytes.Count()) || !master->Flush())
        Trace::Printf(TT_Resource, TL_Warning, "The asset cache's master index cannot be written");
    delete master;
}

// Builds a footer from records already laid out in memory. The digest depends on the bytes and
// their order, not on how they were split, so it equals one fed record by record. On failure
// footer is left untouched.
bool Rs_CacheMgr::MakeFooter(const uint8_t* records, uint32_t count, uint8_t (&footer)[kFooterBytes]) {
    Digest digest;
    digest.Add(records, size_t(count) * Rs_CacheRecord::kBytes);
    uint8_t bytes[kDigestBytes];
    if (!digest.Finish(bytes))
        return false;
    std::memcpy(footer, bytes, kDigestBytes);
    PutU32(footer + kDigestBytes, kGuardWord);
    return true;
}

// ---- Queries.

bool Rs_CacheMgr::IsRowIn(const CacheFile* file, uint32_t row) {
    const Slot* slot = m_lookup.Find(row);
    return slot != nullptr && slot->file == file;
}

int Rs_CacheMgr::GetState(uint32_t row) {
    if (!IsEnabled())
        return kNotCached;
    OsLock hold(m_lock);
    const Slot* slot = m_lookup.Find(row);
    if (slot == nullptr)
        return kNotCached;
    return m_writing != nullptr && slot->file == m_writing->file ? kInFileBeingWritten : kInClosedFile;
}

File* Rs_CacheMgr::OpenEntry(const Rs_Descriptor& descriptor, uint32_t row, RsReadInfo& info) {
    if (!IsEnabled() || descriptor.Has(kRsFlagNoCacheRead) || descriptor.Has(kRsFlagNoCacheWrite))
        return nullptr;
    OsLock hold(m_lock);
    const Slot* slot = m_lookup.Find(row);
    // A row in the pair being written is not readable yet, although GetState reports it. A closed
    // file can also lack its handle, when reopening it failed.
    if (slot == nullptr || !slot->file->closed || slot->file->data == nullptr)
        return nullptr;
    const Rs_CacheRecord& record = slot->file->records[slot->record];
    if (slot->file->data->Seek(record.position, File::kSeekBegin) != int64_t(record.position))
        return nullptr;
    record.ToReadInfo(info);
    // Marks the file as recently used, so ReclaimOldest prefers others. The returned handle stays
    // owned by the cache file, is shared by all its entries and stands at this entry's start; the
    // caller must not delete it.
    slot->file->stamp = Generation();
    return slot->file->data;
}

Array<uint32_t> Rs_CacheMgr::FileNumbers() {
    OsLock hold(m_lock);
    Array<uint32_t> numbers;
    for (const CacheFile* file : m_files)
        numbers.PushBack(file->number);
    return numbers;
}

// ---- Writing.

Rs_CacheMgr::WriteCtx* Rs_CacheMgr::BeginWrite(const RsFile* file, const Rs_Descriptor& descriptor, uint32_t row,
                                               const RsReadInfo& info, int64_t storedSize, int& status) {
    // The answer for each early return that sets nothing else, including the one taken while
    // another context is open.
    status = kNotCacheable;
    if (!IsEnabled() || file == nullptr || !file->IsCacheable() ||
        (descriptor.flags & kCacheFlagMask) != kCacheFlagWanted)
        return nullptr;
    // Sizes the 32-bit record cannot hold are not cached.
    if (storedSize < 0 || uint64_t(storedSize) > kFileSizeLimit || info.unpackedSize < 0 ||
        info.unpackedSize > 0xFFFFFFFFll || info.extraSize < 0 || info.extraSize > 0xFFFFFFFFll ||
        info.compression > 0xFF)
        return nullptr;
    OsLock hold(m_lock);
    // One context at a time, because entries are laid end to end. Each context must go back
    // through EndWrite, even after a failure, or no further write can start.
    if (m_contextOpen)
        return nullptr;
    const uint32_t padded = RoundUp(uint64_t(storedSize));
    // Starts a new pair if the padded entry would not fit. With alignment 4096 and a limit of
    // 10000, position 8192 and a 5000-byte entry would end at 16384, so the current pair is closed
    // first.
    if (m_writing != nullptr && uint64_t(RoundUp(m_writing->position)) + padded > m_writing->limit)
        CloseWriting();
    if (m_writing == nullptr) {
        if (m_files.Count() >= kMaxFiles) {
            status = kFull;
            return nullptr;
        }
        uint32_t number = 0;
        // Finds the lowest free number: with 0, 1 and 3 in use it stops at 2. The break skips the
        // increment, so number is still the free one afterwards.
        for (bool used = true; used; ++number) {
            used = false;
            for (const CacheFile* f : m_files)
                used = used || f->number == number;
            if (!used)
                break;
        }
        auto* writing = new Writing;
        writing->file = new CacheFile;
        writing->file->number = number;
        writing->file->stamp = Generation();
        constexpr uint32_t kCreate = File::kCreateOrReplace | File::kWrite | File::kRead;
        writing->file->data = File::Open(PairName(number, "td").CStr(), kCreate, kRootNone);
        writing->index = File::Open(PairName(number, "ti").CStr(), kCreate, kRootNone);
        // m_writing is assigned only once both files are open; until then, deleting the local
        // object undoes everything.
        if (writing->file->data == nullptr || writing->index == nullptr) {
            Trace::Printf(TT_Resource, TL_Warning, "Asset cache file %05u cannot be created", unsigned(number));
            delete writing;
            status = kCreateFailed;
            return nullptr;
        }
        m_writing = writing;
    }
    Rs_CacheRecord record;
    record.compression = uint8_t(info.compression);
    record.dataSize = uint32_t(info.unpackedSize);
    record.storedSize = uint32_t(storedSize);
    record.extraSize = uint32_t(info.extraSize);
    record.hash = info.hash;
    record.position = RoundUp(m_writing->position);
    record.key = row;
    uint8_t bytes[Rs_CacheRecord::kBytes];
    record.Encode(bytes);
    if (!WriteExactly(*m_writing->index, bytes, sizeof bytes)) {
        // The index no longer matches what its digest would cover.
        AbandonCurrentFile();
        status = kCreateFailed;
        return nullptr;
    }
    // The digest takes the same bytes in the same order as the index file, which is what LoadPair
    // recomputes.
    m_writing->digest.Add(bytes, sizeof bytes);
    m_writing->uncommitted = true;  // until EndWrite commits it
    m_contextOpen = true;
    status = kStarted;
    return new WriteCtx(*this, record);
}

bool Rs_CacheMgr::WriteData(WriteCtx& context, const void* data, uint32_t size) {
    // The context's position plus what it has written gives the offset, so this relies on Write
    // raising m_written only after success.
    OsLock hold(m_lock);
    const uint32_t padded = RoundUp(size);
    const uint64_t at = uint64_t(context.m_record.position) + context.m_written;
    if (m_writing == nullptr || m_writing->file->data == nullptr || at + padded > m_writing->limit)
        return false;
    File& file = *m_writing->file->data;
    if (file.Seek(int64_t(at), File::kSeekBegin) != int64_t(at) || !WriteExactly(file, data, size))
        return false;
    // Fills the rest of the last block with zeros, so the file's length matches the padded count
    // that Write reports.
    static const uint8_t kZeros[512] = {};
    for (uint32_t left = padded - size; left > 0;) {
        const uint32_t n = left < sizeof kZeros ? left : uint32_t(sizeof kZeros);
        if (!WriteExactly(file, kZeros, n))
            return false;
        left -= n;
    }
    return true;
}

uint32_t Rs_CacheMgr::WriteCtx::Write(const void* data, uint32_t size) {
    if (!m_valid)
        return 0;
    const uint32_t padded = m_owner.RoundUp(size);
    // Raised before the attempt, so a failed piece leaves m_expected above m_written and EndWrite
    // refuses the entry. Each piece is padded on its own: with alignment 512, a 600-byte piece
    // makes the next start at 1024. All pieces but the last should therefore be multiples of the
    // alignment. The result is the padded count, not size.
    m_expected += padded;
    if (!m_owner.WriteData(*this, data, size)) {
        m_valid = false;
        return 0;
    }
    m_written += padded;
    return padded;
}

bool Rs_CacheMgr::EndWrite(WriteCtx* context, uint32_t row, bool commit) {
    if (context == nullptr)
        return false;
    bool committed = false;
    {
        OsLock hold(m_lock);
        m_contextOpen = false;
        const Rs_CacheRecord& record = context->m_record;
        // Commits only if each piece arrived, the total covers the stored size and the row is the
        // one the context was begun for. Otherwise the row gets no slot.
        if (commit && context->m_valid && m_writing != nullptr && m_writing->file->data != nullptr &&
            context->m_written == context->m_expected && context->m_written >= record.storedSize && record.key == row) {
            Writing& w = *m_writing;
            w.position = uint32_t(record.position + context->m_written);
            w.file->records.PushBack(record);
            m_lookup.Set(row, Slot{w.file, w.file->records.Count() - 1});
            // Cleared before the check below, since CloseWriting abandons a pair whose flag is
            // still set.
            w.uncommitted = false;
            committed = true;
            // With less than one alignment block left, no further non-empty entry could fit, so
            // the pair is sealed now and becomes readable.
            if (w.limit - w.position < m_settings.alignment)
                CloseWriting();
        }
    }
    delete context;
    return committed;
}

// The file being written joins the cache files, with its footer.
void Rs_CacheMgr::CloseWriting() {
    if (m_writing == nullptr)
        return;
    if (m_writing->uncommitted) {
        AbandonCurrentFile();
        return;
    }
    Writing& w = *m_writing;
    uint8_t footer[kFooterBytes];
    uint8_t digest[kDigestBytes];
    bool ok = w.digest.Finish(digest);
    std::memcpy(footer, digest, kDigestBytes);
    PutU32(footer + kDigestBytes, kGuardWord);
    // Index and data are flushed before the master is rewritten, so the master does not name a
    // pair whose footer was never written.
    ok = ok && WriteExactly(*w.index, footer, kFooterBytes) && w.index->Flush() && w.file->data->Flush();
    if (!ok) {
        Trace::Printf(TT_Resource, TL_Warning, "Asset cache file %05u cannot be finished", unsigned(w.file->number));
        AbandonCurrentFile();
        return;
    }
    CacheFile* file = w.file;
    // Detached so that deleting m_writing does not free the file. The slots in m_lookup hold this
    // same pointer and stay valid.
    w.file = nullptr;
    delete file->data;
    file->data = File::Open(PairName(file->number, "td").CStr(), File::kRead, kRootNone);
    if (file->data != nullptr)
        file->data->SetQuiet(true);
    file->closed = true;
    delete m_writing;
    m_writing = nullptr;
    m_files.PushBack(file);
    WriteMaster();
}

// Forgets the open pair and the rows that point into it. The slots go first, since they would
// otherwise refer to freed memory. The files stay on disk but unlisted, and a later pair with the
// same number replaces them.
void Rs_CacheMgr::DropWriting() {
    if (m_writing == nullptr)
        return;
    const CacheFile* file = m_writing->file;
    for (const Rs_CacheRecord& record : file->records) {
        if (IsRowIn(file, record.key))
            m_lookup.Remove(record.key);
    }
    delete m_writing;
    m_writing = nullptr;
}

void Rs_CacheMgr::AbandonCurrentFile() {
    // BeginWrite and CloseWriting call this with m_lock already held, so the lock has to allow its
    // owner to take it again.
    OsLock hold(m_lock);
    DropWriting();
}

void Rs_CacheMgr::FinishCurrentFile() {
    OsLock hold(m_lock);
    CloseWriting();
}

// ---- Removal.

void Rs_CacheMgr::RemoveFile(uint32_t index, bool deleteFiles) {
    CacheFile* file = m_files[index];
    for (const Rs_CacheRecord& record : file->records) {
        if (IsRowIn(file, record.key))
            m_lookup.Remove(record.key);
    }
    m_files.RemoveAt(index);
    // Copied because the file is deleted before its names are built. Deleting it first also closes
    // the data handle, which a system that refuses to remove open files requires.
    const uint32_t number = file->number;
    delete file;
    if (deleteFiles) {
        char path[1024];
        for (const char* extension : {"td", "ti"}) {
            if (MakeFullPath(PairName(number, extension).CStr(), path, sizeof path, kRootNone) != nullptr)
                OsDeleteFile(path);
        }
    }
    WriteMaster();
}

// Makes room after BeginWrite has reported kFull, since BeginWrite removes nothing itself. It does
// nothing below the limit. On equal stamps the earlier file goes: stamps 4, 2, 2 remove index 1.
void Rs_CacheMgr::ReclaimOldest() {
    if (!IsEnabled())
        return;
    OsLock hold(m_lock);
    if (m_files.Count() < kMaxFiles)
        return;
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < m_files.Count(); ++i) {
        if (m_files[i]->stamp < m_files[oldest]->stamp)
            oldest = i;
    }
    RemoveFile(oldest, true);
}

// Drops the whole pair that holds the row, so the other rows cached in it are lost as well.
void Rs_CacheMgr::DropFileOfRow(uint32_t row) {
    if (!IsEnabled())
        return;
    OsLock hold(m_lock);
    const Slot* slot = m_lookup.Find(row);
    if (slot == nullptr)
        return;
    if (m_writing != nullptr && slot->file == m_writing->file) {
        DropWriting();
        return;
    }
    for (uint32_t i = 0; i < m_files.Count(); ++i) {
        if (m_files[i] == slot->file) {
            RemoveFile(i, true);
            // Returns at once, because RemoveFile has shifted m_files and removed the entry that
            // slot points to.
            return;
        }
    }
}

}  // namespace Yx
