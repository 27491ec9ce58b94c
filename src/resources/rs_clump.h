// Clumps: named groups of resources that are loaded, referenced and
// released together. The groups come from one binary file, read at start-up
// ("Data/Main.Clumps"); game code holds an RsClumpInstance for a group, adds
// the extra resources it needs, takes users on it and asks for its members.
//
// Main.Clumps (big-endian): an optional marker (0x00 '~' 'k' and one more
// byte); the type count (1 byte) and zero-terminated type names ("Bindpose"
// meaning "Rig"); the string count and zero-terminated strings; the member
// count and 5-byte members {string index, type index}; the clump count and
// per clump {name string index, range count, range words}. A range word is
// (first member << 8) | count.
//
// Threading: the clump lock guards the tables and late resolution; the
// mount lock is taken inside it. Instance operations other than the two
// creating ones take no clump lock, since clump records do not change after
// loading. An instance's users change atomically; AddMember and Request on
// one instance must not run at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "resources/rs_ref.h"

namespace Yx {

class RsClumpInstance;

inline constexpr const char* kRsMainClumpsName = "Data/Main.Clumps";
// Priority classes of Request and Prefetch.
inline constexpr int kRsClumpClassPriorities[4] = {10, 100, 500, 1000};

struct RsClump {
    // Null for a clump keyed by a resource.
    String* name = nullptr;
    uint32_t key = kRsNullRef;
    Array<uint32_t> ranges;
    uint32_t memberCount : 24 = 0;
    uint32_t resolved : 8 = 0;

    // Reads Main.Clumps once (start-up). False when it is missing or holds
    // nothing usable; clumps with bad indices are dropped, logged.
    static bool LoadMainClumps();
    // The same over a file image (the loader and the tests).
    static bool LoadClumps(const uint8_t* bytes, uint64_t size);
    // Resolves up to 200 pending member names; answers how many.
    static uint32_t PrimeBatch();
    static void Shutdown();
    // The index-th member across the ranges; null past the end.
    static RsRefBase GetMember(const RsClump& clump, uint32_t index);
    // An instance named "cutscene" holding the resources of a bracketed text
    // list of "name:Type" entries; null when the text is not a list.
    static RsClumpInstance* CreateImmediate(const char* text);

    // Inspection.
    static uint32_t ClumpCount();
    // The clump at index of the clump table; null past its end.
    static const RsClump* At(uint32_t index);
    static const RsClump* Find(const char* name);
    static const RsClump* FindByKey(RsRefBase key);
    static uint32_t MemberArrayCount();
    static uint32_t ResolvedUpTo();
};

class RsClumpInstance {
public:
    RsClumpInstance() = default;
    // Drops the remaining users.
    ~RsClumpInstance();
    RsClumpInstance(const RsClumpInstance&) = delete;
    RsClumpInstance& operator=(const RsClumpInstance&) = delete;

    // A new instance of the clump with that key or name; null when there is
    // none. Resolves the clump's members the first time.
    static RsClumpInstance* Create(RsRefBase key);
    static RsClumpInstance* CreateByName(const char* name);
    // Empties the instance in place: no users, a copy of the name, no key,
    // no clump, no extra members.
    void Init(const char* name);

    // Adds delta users. The first user references every member and the last
    // one releases them; answers the rows whose unload that tried.
    uint32_t AddRef(int delta);
    // True when ref was a member already; an invalid ref answers false and
    // changes nothing. A new member is referenced at once when there are
    // users.
    bool AddMember(RsRefBase ref);
    void AddMembersTo(RsClumpInstance& other) const;
    bool Contains(RsRefBase ref) const;
    // Non-blocking loads at priority class 0-3 of members not requested yet
    // (or requested less urgently). Prefetch skips types flagged 0x1 and
    // 0x100 together.
    void Request(int priorityClass);
    void Prefetch(int priorityClass);
    // Loads every member, blocking; true when every valid member then has
    // its instance (a failed load answers false).
    bool LoadAll();
    bool IsLoaded() const;
    // IsLoaded, skipping members of optional types (flag 0x1).
    bool IsReady() const;

    uint32_t MemberCount() const { return m_memberCount; }
    // Clump members first, then the extra members; null past the end.
    RsRefBase Member(uint32_t index) const;
    int32_t Users() const { return m_users.load(std::memory_order_acquire); }
    const char* Name() const { return m_hasName ? m_name.CStr() : nullptr; }
    RsRefBase Key() const { return RsRefBase(m_key); }
    const RsClump* Clump() const { return m_clump; }
    const Array<uint32_t>& ExtraMembers() const { return m_extra; }

private:
    friend struct RsClump;
    // Clump lock held: resolves the clump's members and makes an instance.
    static RsClumpInstance* ForClump(RsClump& clump, const char* name);
    void RequestMembers(int priorityClass, bool prefetch);
    bool AllLoaded(uint32_t skipFlags) const;
    // Index of the first extra member with a larger row.
    uint32_t UpperBound(uint32_t ref) const;

    std::atomic<int32_t> m_users{0};
    String m_name;
    bool m_hasName = false;
    uint32_t m_key = kRsNullRef;
    // Sorted by reference value, so binary searches find rows.
    Array<uint32_t> m_extra = Array<uint32_t>(kMEMTAG_RsrcSystem);  // not braces: a one-element list
    const RsClump* m_clump = nullptr;
    uint32_t m_memberCount = 0;
};

// Lets go of the clump instances the debug script functions hold (before
// the clump tables they point into are freed).
void Rs_ReleaseScriptClumps();

}  // namespace Yx
