// Name: an interned, reference-counted text used as an identifier (attribute,
// joint, type and message names). Two Names are equal when they are the same
// table entry, so comparing them is one pointer comparison; each carries the
// HashName of its text, which hash tables use as the key's hash.
#pragma once
#include <atomic>
#include <cstdint>

namespace Yx {

// How Name::Intern treats a text that is not interned yet.
enum NameMode : int {
    kNAME_Lookup = 0,  // add nothing; the empty name
    kNAME_Copy = 1,    // a new entry holds its own copy of the text
    kNAME_Keep = 2,    // a new entry keeps the caller's text, which must live as
                       // long as the program; such an entry is never collected
};

// One slot of the name table. Entries never move; holders read text, length
// and hash without a lock. refs changes with atomic operations only.
struct NameEntry {
    const char* text;
    uint32_t length;
    uint32_t hash;
    std::atomic<uint32_t> refs;
    uint32_t flags;  // NameTable's slot state
};

// Copying a Name adds a reference and destroying it drops one; the entry of
// a name nobody holds is collected later by the table's incremental sweep.
// Any thread may create, copy and release Names.
class Name {
public:
    Name() : m_entry(EmptyEntry()) {}
    Name(const Name& other) : m_entry(other.m_entry) { AddRef(m_entry); }
    Name(Name&& other) noexcept : m_entry(other.m_entry) { other.m_entry = EmptyEntry(); }
    ~Name() { Release(m_entry); }
    // Takes the new reference before it drops the old one, so assigning a
    // Name to itself (or to a copy of itself) is safe.
    Name& operator=(const Name& other) {
        AddRef(other.m_entry);
        Release(m_entry);
        m_entry = other.m_entry;
        return *this;
    }
    Name& operator=(Name&& other) noexcept {
        if (this != &other) {
            Release(m_entry);
            m_entry = other.m_entry;
            other.m_entry = EmptyEntry();
        }
        return *this;
    }

    // The Name of length bytes of text (-1: up to the terminator), with a
    // reference for the caller. Length 0 or a null text gives the empty name.
    // Safe from any thread.
    static Name Intern(const char* text, int32_t length = -1, NameMode mode = kNAME_Copy);
    // The shared empty name (text "").
    static const Name& Empty();

    // Drops the reference and becomes the empty name.
    void Reset() { *this = Name(); }
    // Orders by hash, then by text; 0 only for the same entry.
    static int Compare(const Name& a, const Name& b);

    const char* CStr() const { return m_entry->text; }
    uint32_t Length() const { return m_entry->length; }
    uint32_t Hash() const { return m_entry->hash; }
    bool IsEmpty() const { return m_entry == EmptyEntry(); }
    const NameEntry* Entry() const { return m_entry; }
    // The entry's current reference count (diagnostics and tests).
    uint32_t RefCount() const { return m_entry->refs.load(std::memory_order_relaxed); }

    friend bool operator==(const Name& a, const Name& b) { return a.m_entry == b.m_entry; }

private:
    friend class NameTable;
    // Wraps an entry whose reference the caller hands over.
    explicit Name(NameEntry* adopted) : m_entry(adopted) {}

    static NameEntry* EmptyEntry() { return &s_emptyEntry; }
    // The static empty entry is never collected, so it is not counted:
    // every thread uses it, and one shared counter would be contended.
    static void AddRef(NameEntry* e) {
        if (e != EmptyEntry())
            e->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(NameEntry* e) {
        // Release order: our reads of the text happen before a sweep frees it.
        if (e != EmptyEntry())
            e->refs.fetch_sub(1, std::memory_order_release);
    }

    static NameEntry s_emptyEntry;
    NameEntry* m_entry;
};

// Hash table keys: the stored hash, compared by identity.
inline uint32_t HashKey(const Name& name) { return name.Hash(); }

}  // namespace Yx
