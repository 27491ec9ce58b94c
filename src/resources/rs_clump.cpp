/*
 * Reads a packed table of named resource groups, each a list of ranges into one shared member
 * array, and makes instances that request, load and reference-count a group's members as a unit.
 * LoadClumps fills the tables under one lock. Members become references either during the load or
 * later, through PrimeBatch or when an instance is made for their clump. An instance joins its
 * clump's members with a sorted list of its own and holds its rows while it has users. Instances
 * keep plain pointers to clumps, so they must be gone before Shutdown frees them.
 */
#include "resources/rs_clump.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "core/c_text.h"
#include "core/hash_table.h"
#include "core/trace.h"
#include "object/text/text_input_data_stream.h"
#include "platform/os/os_sync.h"
#include "resources/rs_blob.h"
#include "resources/rs_mount.h"

namespace Yx {

namespace {

// Bounds the work of one PrimeBatch call: with 450 pending names, successive calls resolve 200,
// 200 and 50, and the next answers 0.
constexpr uint32_t kPrimeBatch = 200;
constexpr uint32_t kInitialMembers = 4100;

// Clump names ignore ASCII case and treat '/' and '\' alike.
char FoldNameChar(char c) { return c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c))); }
// Must fold characters exactly as ClumpNameEqual does, or equal names would land in different
// buckets. "A\b" and "a/B" both fold to 97, 47, 98 and hash to (97 * 31 + 47) * 31 + 98 = 94772.
struct ClumpNameHash {
    uint32_t operator()(const char* key) const {
        uint32_t h = 0;
        for (const char* c = key; *c != '\0'; ++c)
            h = h * 31 + uint8_t(FoldNameChar(*c));
        return h;
    }
};
struct ClumpNameEqual {
    bool operator()(const char* a, const char* b) const {
        for (; *a != '\0' && *b != '\0'; ++a, ++b)
            if (FoldNameChar(*a) != FoldNameChar(*b))
                return false;
        // The loop stops at the end of the shorter name, so the names match when both ended
        // together; "ab" against "abc" compares the terminator with 'c' and fails.
        return *a == *b;
    }
};

// State shared by clumps and instances. members and pending run in parallel: pending[i] is the
// name still to be resolved into members[i], and pending stays empty when the names were resolved
// during the load. Entries below resolvedUpTo are done; some above it may be too, if a clump
// resolved its own ranges. clumps owns its objects, and both hash tables hold indices into it.
struct ClumpTables {
    OsCriticalSection lock;
    Array<uint32_t> members = Array<uint32_t>(kMEMTAG_RsrcSystem);  // not braces: a one-element list
    Array<RsNameRequest> pending{kMEMTAG_RsrcSystem};
    uint32_t resolvedUpTo = 0;
    Array<RsClump*> clumps{kMEMTAG_RsrcSystem};
    // The keys point at the text of each clump's own name, so a clump must not be freed or renamed
    // while its entry is in use.
    HashTable<const char*, uint32_t, ClumpNameHash, ClumpNameEqual> byName{kMEMTAG_RsrcSystem};
    HashTable<uint32_t, uint32_t> byKey{kMEMTAG_RsrcSystem};
};

ClumpTables& Tables() {
    // Built on the first call, so the tables do not depend on the order in which static objects
    // are constructed.
    static ClumpTables tables;
    return tables;
}

// Big-endian fields of a file image; every read is checked against its end.
class Reader {
public:
    Reader(const uint8_t* bytes, uint64_t size) : m_at(bytes), m_left(size) {}
    bool U8(uint32_t& out) {
        if (m_left < 1)
            return false;
        out = *m_at++;
        --m_left;
        return true;
    }
    // Leaves the position and out untouched when fewer than four bytes remain. The bytes 00 00 0A
    // 03 give 0x0A03 = 2563.
    bool U32(uint32_t& out) {
        if (m_left < 4)
            return false;
        out = (uint32_t(m_at[0]) << 24) | (uint32_t(m_at[1]) << 16) | (uint32_t(m_at[2]) << 8) | m_at[3];
        m_at += 4;
        m_left -= 4;
        return true;
    }
    // A zero-terminated text inside the image.
    bool Text(const char*& out) {
        const void* end = std::memchr(m_at, 0, size_t(m_left));
        if (end == nullptr)
            return false;
        // The answer points into the image itself, so it is good only as long as the image's bytes
        // are. The length counted off includes the terminator, which places the next read just
        // after it.
        out = reinterpret_cast<const char*>(m_at);
        const uint64_t length = uint64_t(static_cast<const uint8_t*>(end) - m_at) + 1;
        m_at += length;
        m_left -= length;
        return true;
    }
    uint64_t Left() const { return m_left; }

private:
    const uint8_t* m_at;
    uint64_t m_left;
};

// Answers false in every case, so that a parse step can log and give up in one statement.
bool Fail(const char* what) {
    Trace::Printf(TT_Resource, TL_Error, "RsClump: %s is corrupt (%s); no clumps", kRsMainClumpsName, what);
    return false;
}

// The type whose extension text (the extensions field, without a leading
// '.') equals the name's extension, or null.
Rs_Descriptor* TypeOfExtension(const char* name) {
    // The extension is compared from the character after the dot, so a name without a dot, or one
    // ending in it, has no type. The lowest descriptor id wins if two types share an extension.
    const char* dot = GetFileExtension(name);
    if (dot == nullptr || dot[1] == '\0')
        return nullptr;
    for (uint32_t id = 0; id < Rs_DescriptorCount(); ++id) {
        Rs_Descriptor* descriptor = Rs_GetDescriptor(id);
        const char* text = descriptor != nullptr ? descriptor->extensions : nullptr;
        if (text == nullptr)
            continue;
        if (text[0] == '.')
            ++text;
        if (text[0] != '\0' && StrIEquals(text, dot + 1))
            return descriptor;
    }
    return nullptr;
}

// A range packs its first member index in the upper 24 bits and its count in the low 8. 0x0A03
// covers members 10, 11 and 12, so it fits an array of 13 members but not one of 12.
bool RangeFits(uint32_t range, uint32_t memberCount) { return uint64_t(range >> 8) + (range & 0xFF) <= memberCount; }

// Clump lock held. Resolves the pending names of the clump's ranges once
// and moves the resolved-up-to index past every range beginning at or below
// it.
void ResolveClump(ClumpTables& t, RsClump& clump) {
    if (clump.resolved != 0)
        return;
    if (!t.pending.IsEmpty()) {
        Rs_ResolveNameSpans(clump.ranges.Data(), clump.ranges.Count(), t.pending.Data(), t.members.Data());
        bool moved = true;
        // Ranges come in no particular order, so passes repeat until none moves the index. From
        // 200, with ranges 250 to 269 and 190 to 249, the first pass skips the former and reaches
        // 250 through the latter; the second then reaches 270. A range that begins above the index
        // must not move it, since the names in the gap are still pending.
        while (moved) {
            moved = false;
            for (const uint32_t range : clump.ranges) {
                const uint32_t end = (range >> 8) + (range & 0xFF);
                if ((range >> 8) <= t.resolvedUpTo && end > t.resolvedUpTo) {
                    t.resolvedUpTo = end;
                    moved = true;
                }
            }
        }
    }
    clump.resolved = 1;
}

void FreeClump(RsClump* clump) {
    delete clump->name;
    delete clump;
}

}  // namespace

// ---- tables

bool RsClump::LoadMainClumps() {
    uint32_t ref = kRsNullRef;
    {
        // The mount lock is let go at the end of this block, before the clump lock is taken.
        // LoadClumps takes the two in the opposite order, so holding both here could deadlock with
        // it.
        OsLock hold(Rs_MountLock());
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        if (manager != nullptr)
            ref = manager->ResolveName(kRsMainClumpsName, Blob::StaticRsDescriptor());
    }
    if (!RsRefIsValid(ref))
        return false;
    const BlobRef blobRef(ref);
    // LoadClumps takes this lock again on the same thread, so the lock has to allow nested entry.
    OsLock hold(Tables().lock);
    const Blob* blob = blobRef.Acquire();
    if (blob == nullptr) {
        Trace::Printf(TT_Resource, TL_Error, "RsClump: %s cannot be loaded; no clumps", kRsMainClumpsName);
        return false;
    }
    // The parser works directly on the blob's memory, so the blob stays acquired until LoadClumps
    // has returned.
    const bool loaded = LoadClumps(blob->bytes, blob->size);
    blobRef.Unlock();
    return loaded;
}

bool RsClump::LoadClumps(const uint8_t* bytes, uint64_t size) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    // A second load is refused until Shutdown empties the tables. The parse steps that can answer
    // false come before the tables are first changed, so a load that failed can be tried again.
    if (!t.clumps.IsEmpty() || !t.members.IsEmpty()) {
        Trace::Printf(TT_Resource, TL_Error, "RsClump: the clumps are loaded already");
        return false;
    }
    const bool resolveAtLoad = Rs_InstanceMgr::Switch("UsePackfiles");
    // An optional four-byte prefix is skipped; its fourth byte is not examined. Without the prefix
    // the image starts directly with the type count.
    if (size >= 4 && bytes[0] == 0 && bytes[1] == '~' && bytes[2] == 'k') {
        bytes += 4;
        size -= 4;
    }
    Reader in(bytes, size);

    uint32_t typeCount = 0;
    if (!in.U8(typeCount))
        return Fail("no type count");
    // The count comes from one byte, so it is at most 255 and the array cannot overflow. An
    // unknown type leaves a null entry here and does not stop the load.
    Rs_Descriptor* types[256] = {};
    for (uint32_t i = 0; i < typeCount; ++i) {
        const char* name = nullptr;
        if (!in.Text(name))
            return Fail("a type name runs past the end");
        types[i] = Rs_FindDescriptor(std::strcmp(name, "Bindpose") == 0 ? "Rig" : name);
    }

    // Every string takes one byte at least, every member five: a count the
    // rest of the file cannot hold is refused before anything is sized by it.
    uint32_t stringCount = 0;
    if (!in.U32(stringCount) || stringCount > in.Left())
        return Fail("bad string count");
    Array<const char*> strings(kMEMTAG_RsrcSystem);
    strings.Resize(stringCount);
    for (uint32_t i = 0; i < stringCount; ++i)
        if (!in.Text(strings[i]))
            return Fail("a string runs past the end");

    uint32_t memberCount = 0;
    // The product is taken in 64 bits: a count of 0x33333334 times 5 would wrap to 4 in 32 bits
    // and pass the check.
    if (!in.U32(memberCount) || uint64_t(memberCount) * 5 > in.Left())
        return Fail("bad member count");
    Array<RsNameRequest> pairs(kMEMTAG_RsrcSystem);
    pairs.Resize(memberCount);
    uint32_t badMembers = 0;
    for (uint32_t i = 0; i < memberCount; ++i) {
        uint32_t stringIndex = 0;
        uint32_t typeIndex = 0;
        // The results need no test: the member count was checked against the bytes left, five for
        // each member.
        in.U32(stringIndex);
        in.U8(typeIndex);
        // A bad index makes a null member, which every operation skips.
        const bool good = stringIndex < stringCount && typeIndex < typeCount;
        badMembers += good ? 0 : 1;
        pairs[i] = {good ? strings[stringIndex] : nullptr, good ? types[typeIndex] : nullptr};
    }
    if (badMembers != 0)
        Trace::Printf(TT_Resource, TL_Error, "RsClump: %u member(s) of %s have bad string or type indices", badMembers,
                      kRsMainClumpsName);

    t.members.Reserve(std::max(kInitialMembers, memberCount));
    t.members.Resize(memberCount);
    // Either all names are resolved now and pending stays empty, or each member starts as a null
    // reference and its name waits in pending for PrimeBatch or ResolveClump.
    if (resolveAtLoad) {
        Rs_ResolveNames(pairs.Data(), memberCount, t.members.Data());
        t.resolvedUpTo = memberCount;
    } else {
        t.pending.Resize(memberCount);
        OsLock mount(Rs_MountLock());
        Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
        for (uint32_t i = 0; i < memberCount; ++i) {
            t.members[i] = kRsNullRef;
            const bool named = manager != nullptr && pairs[i].name != nullptr && pairs[i].descriptor != nullptr;
            // The names read so far lie in the file image, which the caller may release after the
            // load, so pending keeps the interned name instead. Members without a usable name or
            // type get a null name but keep their place, because clump ranges address members by
            // index.
            t.pending[i] = {named ? manager->InternLooseName(pairs[i].name, *pairs[i].descriptor) : nullptr,
                            pairs[i].descriptor};
        }
        t.resolvedUpTo = 0;
    }
    t.members.ShrinkToFit();
    t.pending.ShrinkToFit();

    uint32_t clumpCount = 0;
    if (!in.U32(clumpCount)) {
        Fail("no clump count");
        return true;  // the members stand; there are no clumps
    }
    for (uint32_t c = 0; c < clumpCount; ++c) {
        uint32_t nameIndex = 0;
        uint32_t rangeCount = 0;
        // Checking the range bytes up front bounds the array sized below and lets the range loop
        // read without testing each result.
        if (!in.U32(nameIndex) || !in.U32(rangeCount) || uint64_t(rangeCount) * 4 > in.Left()) {
            Trace::Printf(TT_Resource, TL_Error, "RsClump: %s ends inside clump %u; the rest are dropped",
                          kRsMainClumpsName, c);
            break;
        }
        auto* clump = new RsClump;
        clump->ranges.Resize(rangeCount);
        bool good = nameIndex < stringCount;
        uint64_t total = 0;
        // All ranges are read even after a bad one, because the reader must end up at the start of
        // the next clump for that one to be parsed.
        for (uint32_t r = 0; r < rangeCount; ++r) {
            in.U32(clump->ranges[r]);
            good = good && RangeFits(clump->ranges[r], memberCount);
            total += clump->ranges[r] & 0xFF;
        }
        if (!good || total > 0xFFFFFF) {
            Trace::Printf(TT_Resource, TL_Error, "RsClump: clump %u of %s has a bad name index or range; dropped", c,
                          kRsMainClumpsName);
            FreeClump(clump);
            continue;
        }
        clump->memberCount = uint32_t(total);
        const char* name = strings[nameIndex];
        // A clump whose name carries a known type's extension stands for a resource and is found
        // by its reference; any other is found by name. Each clump enters just one of the two
        // tables.
        if (Rs_Descriptor* type = TypeOfExtension(name)) {
            const uint32_t key = Rs_ResolveName(name, *type);
            if (!RsRefIsValid(key)) {
                Trace::Printf(TT_Resource, TL_Warning, "RsClump: clump '%s' names no resource; dropped", name);
                FreeClump(clump);
                continue;
            }
            clump->key = key;
            // The count before PushBack is the index the clump is about to get. Dropped clumps
            // leave the loop body earlier, so the indices stay in step with the array.
            t.byKey.Set(key, t.clumps.Count());
        } else {
            clump->name = new String(name, -1, kMEMTAG_RsrcSystem);
            t.byName.Set(clump->name->CStr(), t.clumps.Count());
        }
        t.clumps.PushBack(clump);
    }
    return true;
}

uint32_t RsClump::PrimeBatch() {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    // Also answers 0 when the names were resolved during the load, since pending is then empty. A
    // caller can repeat the call until it gets 0.
    if (t.resolvedUpTo >= t.pending.Count())
        return 0;
    const uint32_t count = std::min(kPrimeBatch, t.pending.Count() - t.resolvedUpTo);
    Rs_ResolveNames(t.pending.Data() + t.resolvedUpTo, count, t.members.Data() + t.resolvedUpTo);
    t.resolvedUpTo += count;
    return count;
}

void RsClump::Shutdown() {
    Rs_ReleaseScriptClumps();
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    for (RsClump* clump : t.clumps)
        FreeClump(clump);
    t.clumps.Clear();
    t.byName.Clear();
    t.byKey.Clear();
    t.pending.Clear();
    t.members.Clear();
    t.resolvedUpTo = 0;
}

// Walks the ranges, taking each count off the index until it falls inside one. With ranges 0x0A03
// and 0x1402, index 4 passes the first (4 - 3 = 1) and answers members[20 + 1]. An index past the
// last range answers a null reference.
RsRefBase RsClump::GetMember(const RsClump& clump, uint32_t index) {
    const Array<uint32_t>& members = Tables().members;
    for (const uint32_t range : clump.ranges) {
        const uint32_t count = range & 0xFF;
        if (index < count)
            return RsRefBase(members[(range >> 8) + index]);
        index -= count;
    }
    return RsRefBase();
}

uint32_t RsClump::ClumpCount() {
    OsLock hold(Tables().lock);
    return Tables().clumps.Count();
}

const RsClump* RsClump::At(uint32_t index) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    // The lock covers the lookup alone; the pointer handed out stays good until Shutdown frees the
    // clump.
    return index < t.clumps.Count() ? t.clumps[index] : nullptr;
}

const RsClump* RsClump::Find(const char* name) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    const uint32_t* index = name != nullptr ? t.byName.Find(name) : nullptr;
    return index != nullptr ? t.clumps[*index] : nullptr;
}

const RsClump* RsClump::FindByKey(RsRefBase key) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    const uint32_t* index = key.IsValid() ? t.byKey.Find(key.Value()) : nullptr;
    return index != nullptr ? t.clumps[*index] : nullptr;
}

uint32_t RsClump::MemberArrayCount() {
    OsLock hold(Tables().lock);
    return Tables().members.Count();
}

uint32_t RsClump::ResolvedUpTo() {
    OsLock hold(Tables().lock);
    return Tables().resolvedUpTo;
}

// Builds an instance without a clump from a bracketed list of "name:type" entries; "door:Mesh"
// asks for "door" of the type "Mesh". Entries that start with '*', lack a colon or name an unknown
// type are skipped, while malformed text gives null. Repeated entries are kept and counted.
RsClumpInstance* RsClump::CreateImmediate(const char* text) {
    if (text == nullptr)
        return nullptr;
    TextInputDataStream stream(text, std::strlen(text));
    if (!stream.ReadOpenBracket())
        return nullptr;
    Array<String> names(kMEMTAG_RsrcSystem);
    Array<RsNameRequest> requests(kMEMTAG_RsrcSystem);
    while (!stream.TestCloseBracket() && !stream.IsExhausted()) {
        String entry;
        if (!stream.ReadString(entry))
            return nullptr;
        stream.Accept(TextInputDataStream::kTOK_Comma);
        const char* colon = std::strchr(entry.CStr(), ':');
        if (entry.CStr()[0] == '*' || colon == nullptr)
            continue;
        Rs_Descriptor* type = Rs_FindDescriptor(colon + 1);
        if (type == nullptr)
            continue;
        names.PushBack(String(entry.CStr(), int(colon - entry.CStr())));
        requests.PushBack({nullptr, type});
    }
    if (!stream.ReadCloseBracket())
        return nullptr;
    // The name pointers are filled in after the list is complete, because names may move its
    // strings as it grows.
    for (uint32_t i = 0; i < names.Count(); ++i)
        requests[i].name = names[i].CStr();
    auto* instance = new (std::nothrow) RsClumpInstance;
    if (instance == nullptr)
        return nullptr;
    instance->Init("cutscene");
    instance->m_extra.Resize(requests.Count());
    Rs_ResolveNames(requests.Data(), requests.Count(), instance->m_extra.Data());
    // Sorted, so that AddMember and Contains find rows by binary search.
    std::sort(instance->m_extra.begin(), instance->m_extra.end());
    instance->m_memberCount = instance->m_extra.Count();
    return instance;
}

// ---- instances

RsClumpInstance::~RsClumpInstance() {
    const int32_t users = Users();
    // Dropping all users at once brings the count to zero, which makes AddRef release the rows
    // this instance still holds.
    if (users > 0)
        AddRef(-users);
}

// The caller holds the clump lock, as Create and CreateByName do. The clump is resolved first, so
// that the instance's members are no longer waiting names.
RsClumpInstance* RsClumpInstance::ForClump(RsClump& clump, const char* name) {
    ResolveClump(Tables(), clump);
    auto* instance = new (std::nothrow) RsClumpInstance;
    if (instance == nullptr)
        return nullptr;
    instance->Init(name);
    instance->m_clump = &clump;
    instance->m_memberCount = clump.memberCount;
    return instance;
}

RsClumpInstance* RsClumpInstance::Create(RsRefBase key) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    const uint32_t* index = key.IsValid() ? t.byKey.Find(key.Value()) : nullptr;
    if (index == nullptr)
        return nullptr;
    RsClumpInstance* instance = ForClump(*t.clumps[*index], nullptr);
    if (instance != nullptr)
        instance->m_key = key.Value();
    return instance;
}

RsClumpInstance* RsClumpInstance::CreateByName(const char* name) {
    ClumpTables& t = Tables();
    OsLock hold(t.lock);
    const uint32_t* index = name != nullptr ? t.byName.Find(name) : nullptr;
    if (index == nullptr)
        return nullptr;
    return ForClump(*t.clumps[*index], name);
}

// Sets the user count without releasing any rows, so it must not be run on an instance that has
// users. m_hasName keeps a missing name apart from an empty one.
void RsClumpInstance::Init(const char* name) {
    m_users.store(0);
    m_hasName = name != nullptr;
    m_name = name != nullptr ? name : "";
    m_key = kRsNullRef;
    m_extra.Clear();
    m_clump = nullptr;
    m_memberCount = 0;
}

// Clump members come first, then the instance's own. With 5 clump members, index 7 answers
// m_extra[2]. Adding a member can shift the index of the ones sorted after it.
RsRefBase RsClumpInstance::Member(uint32_t index) const {
    const uint32_t inClump = m_clump != nullptr ? m_clump->memberCount : 0;
    if (index < inClump)
        return RsClump::GetMember(*m_clump, index);
    index -= inClump;
    return index < m_extra.Count() ? RsRefBase(m_extra[index]) : RsRefBase();
}

// Rows are touched just when the count leaves zero or returns to it. From 0, +3 takes one
// reference on each member, -1 changes nothing and -2 releases them. A caller must not drop more
// users than there are: going from 2 to -1 misses zero and releases nothing. Answers the sum of
// what the manager's adjustments return.
uint32_t RsClumpInstance::AddRef(int delta) {
    const int32_t before = m_users.fetch_add(delta, std::memory_order_acq_rel);
    int adjust = 0;
    if (before == 0 && delta > 0)
        adjust = 1;
    else if (before > 0 && before + delta == 0)
        adjust = -1;
    if (adjust == 0)
        return 0;
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr)
        return 0;
    OsLock hold(manager->RowLock());
    uint32_t unloaded = 0;
    if (m_clump != nullptr)
        unloaded += manager->AdjustRefCountSpans(m_clump->ranges.Data(), m_clump->ranges.Count(),
                                                 Tables().members.Data(), adjust);
    unloaded += manager->AdjustRefCounts(m_extra.Data(), m_extra.Count(), adjust);
    return unloaded;
}

uint32_t RsClumpInstance::UpperBound(uint32_t ref) const {
    return uint32_t(std::upper_bound(m_extra.begin(), m_extra.end(), ref) - m_extra.begin());
}

bool RsClumpInstance::Contains(RsRefBase ref) const {
    if (!ref.IsValid())
        return false;
    // Clump members keep the order of the file, so they need a linear search; the instance's own
    // list is sorted. Searching 10, 20, 30 for 20 gives the upper bound 2, and the entry before it
    // is the match.
    if (m_clump != nullptr)
        for (uint32_t i = 0; i < m_clump->memberCount; ++i)
            if (RsClump::GetMember(*m_clump, i) == ref)
                return true;
    const uint32_t at = UpperBound(ref.Value());
    return at > 0 && m_extra[at - 1] == ref.Value();
}

// Answers true when the member was there already, and false both when it was added and when the
// reference is invalid.
bool RsClumpInstance::AddMember(RsRefBase ref) {
    if (!ref.IsValid())
        return false;
    if (Contains(ref))
        return true;
    const uint32_t at = UpperBound(ref.Value());
    m_extra.PushBack(ref.Value());
    // Moves the new last entry to its sorted place: adding 30 to 10, 20, 40 gives at = 2, and the
    // rotation turns 10, 20, 40, 30 into 10, 20, 30, 40. The place is kept as an index because
    // PushBack may move the storage.
    std::rotate(m_extra.begin() + at, m_extra.end() - 1, m_extra.end());
    ++m_memberCount;
    // The other members gained their reference when the first user arrived. The new row needs its
    // own now, or the release at zero users would take away one it never had.
    if (Users() > 0)
        Rs_AdjustRefCounts(&m_extra[at], 1, 1);
    return false;
}

void RsClumpInstance::AddMembersTo(RsClumpInstance& other) const {
    for (uint32_t i = 0; i < m_memberCount; ++i)
        other.AddMember(Member(i));
}

void RsClumpInstance::RequestMembers(int priorityClass, bool prefetch) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // The class indexes a table of priorities, so anything outside 0 to 3 is ignored.
    if (manager == nullptr || priorityClass < 0 || priorityClass > 3)
        return;
    const int priority = kRsClumpClassPriorities[priorityClass];
    auto request = [&](uint32_t ref) {
        if (!RsRefIsValid(ref) || !manager->IsValidRow(RsRefRow(ref)))
            return;
        Rs_Descriptor* descriptor = manager->GetRowDescriptor(RsRefRow(ref));
        if (descriptor == nullptr)
            return;
        // A prefetch passes over a type only if it has both flags; a plain request asks for it all
        // the same.
        if (prefetch && descriptor->Has(kRsFlagOptional) && descriptor->Has(kRsFlagUnloadUnreferenced))
            return;
        const uint32_t state = manager->State(RsRefRow(ref));
        // Decides whether a row already requested is asked for again at the new priority. Class 0
        // never does so, class 1 does if the earlier request was a background one, and classes 2
        // and 3 do in both cases.
        if ((state & Rs_InstanceMgr::kStateRequested) != 0) {
            const bool background = (state & Rs_InstanceMgr::kStateBackground) != 0;
            if (background ? priorityClass < 1 : priorityClass < 2)
                return;
        }
        manager->RequestInstance(RsRefRow(ref), *descriptor, priority, false, false, false);
    };
    if (m_clump != nullptr)
        for (uint32_t i = 0; i < m_clump->memberCount; ++i)
            request(RsClump::GetMember(*m_clump, i).Value());
    for (uint32_t i = m_extra.Count(); i > 0; --i)
        request(m_extra[i - 1]);
}

void RsClumpInstance::Request(int priorityClass) { RequestMembers(priorityClass, false); }

void RsClumpInstance::Prefetch(int priorityClass) { RequestMembers(priorityClass, true); }

bool RsClumpInstance::LoadAll() {
    Request(3);
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // Without a manager nothing can be loaded, so just an instance with no members counts as
    // complete.
    if (manager == nullptr)
        return m_memberCount == 0;
    auto load = [&](uint32_t ref, bool blocking) {
        if (!RsRefIsValid(ref) || !manager->IsValidRow(RsRefRow(ref)))
            return;
        Rs_Descriptor* descriptor = manager->GetRowDescriptor(RsRefRow(ref));
        if (descriptor == nullptr)
            return;
        const uintptr_t word = manager->InstanceWord(RsRefRow(ref));
        // The blocking pass skips a row whose instance word is non-zero with its low bit clear;
        // any other row is requested again and waited for.
        if (blocking && word != 0 && (word & 1u) == 0)
            return;
        manager->RequestInstance(RsRefRow(ref), *descriptor, kRsPriorityBlocking, false, blocking, false);
    };
    // The first pass raises all clump members to blocking priority without waiting, and the second
    // waits for them one by one. Waiting in the first pass would hold back the requests for the
    // members behind.
    const uint32_t inClump = m_clump != nullptr ? m_clump->memberCount : 0;
    for (uint32_t i = 0; i < inClump; ++i)
        load(RsClump::GetMember(*m_clump, i).Value(), false);
    for (uint32_t i = 0; i < inClump; ++i)
        load(RsClump::GetMember(*m_clump, i).Value(), true);
    for (const uint32_t ref : m_extra)
        load(ref, true);
    // A member whose load failed is reported, not passed over in silence.
    return IsLoaded();
}

// Null members count as loaded, so a bad entry in the file does not keep a clump from completing,
// and an instance without members answers true. Types with skipFlags are passed over when a
// manager exists to look them up.
bool RsClumpInstance::AllLoaded(uint32_t skipFlags) const {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    for (uint32_t i = 0; i < m_memberCount; ++i) {
        const RsRefBase ref = Member(i);
        if (!ref.IsValid())
            continue;
        if (skipFlags != 0 && manager != nullptr) {
            const Rs_Descriptor* descriptor = manager->GetRowDescriptor(ref.Row());
            if (descriptor != nullptr && descriptor->Has(skipFlags))
                continue;
        }
        if (!ref.IsLoaded())
            return false;
    }
    return true;
}

bool RsClumpInstance::IsLoaded() const { return AllLoaded(0); }

bool RsClumpInstance::IsReady() const { return AllLoaded(kRsFlagOptional); }

}  // namespace Yx
