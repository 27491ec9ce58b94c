/*
 * Keeps the program's table from name to prototype and fills it from the library's files or from a
 * piece of text. A load first gathers definitions in a LibraryBuilder, so a child may come before
 * its parent or sit in another file; Link then builds chains from the top ancestor down and enters
 * the results. The table and the builder count separate references, so ReleaseHolds has to follow
 * Link. Registration and lookup take the table's lock, and a displaced prototype is released after
 * it is let go. A failed definition is counted and the rest still load.
 */
#include "object/prototype/prototype_library.h"

#include <algorithm>
#include <cstring>

#include "core/hash_table.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_parser.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

struct PrototypeTable {
    OsCriticalSection lock;
    // Holds one counted reference per entry; a prototype can stand under several names.
    HashTable<Name, RTTIPrototype*> byName{kMEMTAG_Prototype};
    ~PrototypeTable() { Clear(); }
    void Clear() {
        // Released outside the walk: a prototype's end may release others.
        Array<RTTIPrototype*> held(kMEMTAG_Prototype);
        for (auto& entry : byName)
            held.PushBack(entry.value);
        // Emptied before the releases, so that a prototype going away is no longer in the table.
        byName.Free();
        for (RTTIPrototype* prototype : held)
            prototype->Release();
    }
};

PrototypeTable& Prototypes() {
    static PrototypeTable table;
    return table;
}

PrototypeFileSource* g_source = nullptr;
// A depth, not a flag, so a load inside a load on one thread (0, 1, 2, 1, 0) still reads as
// loading after the inner one ends; other threads keep their own.
thread_local int t_loading = 0;

struct LoadingScope {
    LoadingScope() { ++t_loading; }
    ~LoadingScope() { --t_loading; }
};

// The definitions read so far, in order of first definition, and their
// linking.
class LibraryBuilder {
public:
    // Deletes records no prototype took over; slots handed to Build are null, which delete
    // ignores.
    ~LibraryBuilder() {
        for (AbstractPrototypeBase* description : m_descriptions)
            delete description;
    }

    // Parses one file's text; a name defined again replaces its earlier
    // definition in place.
    void AddText(const char* source, const char* text, uint32_t length) {
        Array<AbstractPrototypeBase*> read(kMEMTAG_Prototype);
        m_errors += ParsePrototypeText(text, length, source, /*requireName=*/true, read);
        for (AbstractPrototypeBase* description : read) {
            // A repeated name swaps the record in its slot, so the index stays valid: after A, B,
            // A the slots are still 0 for A and 1 for B.
            if (uint32_t* index = m_index.Find(description->name)) {
                AbstractPrototypeBase*& earlier = m_descriptions[*index];
                Trace::Printf(TT_Object, TL_Info, "%s(%u): prototype '%s' replaces the one of %s(%u)", source,
                              description->line, description->name.CStr(), earlier->source.CStr(), earlier->line);
                delete earlier;
                earlier = description;
            } else if (m_descriptions.PushBack(description) < 0 ||
                       !m_index.Set(description->name, m_descriptions.Count() - 1)) {
                delete description;
                ++m_errors;
            }
        }
    }

    // Links every definition to its parent and enters the prototypes built,
    // appending their names to entered when given.
    void Link(PrototypeLibraryStats& stats, Array<Name>* entered) {
        const uint32_t n = m_descriptions.Count();
        m_state.Resize(n);
        m_built.Resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            m_state[i] = kTodo;
            m_built[i] = nullptr;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (m_state[i] == kTodo)
                LinkChain(i);
        for (uint32_t i = 0; i < n; ++i) {
            if (m_built[i] == nullptr) {
                ++m_errors;
                continue;
            }
            // The table adds its own reference here, and a prototype of that name from an earlier
            // load gives way.
            if (!RegisterPrototypeName(m_built[i]->GetName(), m_built[i]))
                continue;
            ++stats.prototypes;
            if (entered != nullptr)
                entered->PushBack(m_built[i]->GetName());
        }
        stats.errors += m_errors;
    }

private:
    // kVisiting marks entries on the chain being climbed now; a finished chain leaves kBuilt or
    // kFailed behind.
    enum State : uint8_t { kTodo, kVisiting, kBuilt, kFailed };

    int32_t IndexOf(const Name& name) const {
        const uint32_t* index = m_index.Find(name);
        return index != nullptr ? int32_t(*index) : -1;
    }

    // Climbs from first to the first ancestor that is built, failed, outside
    // the files or the root, then builds the chain downwards. Iterative, so
    // that a long chain cannot deepen the stack.
    void LinkChain(uint32_t first) {
        Array<uint32_t> chain(kMEMTAG_Prototype);
        bool cycle = false;
        for (int32_t at = int32_t(first); at >= 0;) {
            m_state[at] = kVisiting;
            chain.PushBack(uint32_t(at));
            const int32_t parent = IndexOf(m_descriptions[at]->parentName);
            if (parent < 0 || m_state[parent] == kBuilt || m_state[parent] == kFailed)
                break;
            // Earlier chains are settled, so a visiting parent lies on this one: the climb has met
            // itself.
            if (m_state[parent] == kVisiting) {
                ReportCycle(chain, uint32_t(parent));
                cycle = true;
                break;
            }
            at = parent;
        }
        // Walks back from the highest ancestor, so a parent is built before its child. Testing
        // before the decrement lets the unsigned k reach 0 and stop.
        for (uint32_t k = chain.Count(); k-- > 0;) {
            const uint32_t index = chain[k];
            // A cycle fails the whole chain, including entries that merely lead into it; their
            // records stay in m_descriptions, so the reports below can read them.
            m_state[index] = cycle ? kFailed : Build(index);
        }
        if (cycle) {
            // The ones below the cycle have no parent to build from either.
            for (uint32_t index : chain) {
                // ReportCycle has named these. Climbing from D under A, with A under B and B under
                // A, the path is A, B, A and D gets a line of its own.
                if (m_inCycle.Contains(index))
                    continue;
                const AbstractPrototypeBase& at = *m_descriptions[index];
                Trace::Printf(TT_Object, TL_Error, "%s(%u): prototype '%s' derives from a cycle of parents",
                              at.source.CStr(), at.line, at.name.CStr());
            }
            m_inCycle.Clear();
        }
    }

    State Build(uint32_t index) {
        AbstractPrototypeBase* description = m_descriptions[index];
        RTTIPrototype* parent = nullptr;
        if (!description->parentName.IsEmpty()) {
            const int32_t parentIndex = IndexOf(description->parentName);
            // A parent defined in these files is used even when it failed; the table is asked only
            // for names the files do not define, so an older prototype does not stand in.
            parent = parentIndex >= 0 ? m_built[parentIndex] : FindPrototype(description->parentName);
            if (parent == nullptr) {
                Trace::Printf(TT_Object, TL_Error, "%s(%u): prototype '%s': %s parent '%s'", description->source.CStr(),
                              description->line, description->name.CStr(), parentIndex >= 0 ? "failed" : "unknown",
                              description->parentName.CStr());
                return kFailed;
            }
        }
        // Built or not, the prototype owns the description from here.
        m_descriptions[index] = nullptr;
        m_built[index] = Prototype::Build(description, parent, /*ownType=*/true);
        if (m_built[index] == nullptr)
            return kFailed;
        // Held here until entered in the table.
        m_built[index]->AddRef();
        // Without this reference a parent would go from 0 to 1 with its first child and be deleted
        // if that child's build failed, leaving m_built dangling.
        m_holds.PushBack(m_built[index]);
        return kBuilt;
    }

    void ReportCycle(const Array<uint32_t>& chain, uint32_t start) {
        String path;
        bool on = false;
        for (uint32_t index : chain) {
            // Stays set from start on: entries before it lead into the cycle but are not in it.
            on = on || index == start;
            if (on) {
                m_inCycle.Set(index, true);
                path.Append(m_descriptions[index]->name.CStr());
                path.Append(" -> ");
            }
        }
        path.Append(m_descriptions[start]->name.CStr());
        const AbstractPrototypeBase& at = *m_descriptions[start];
        Trace::Printf(TT_Object, TL_Error, "%s(%u): prototype parents form a cycle: %s", at.source.CStr(), at.line,
                      path.CStr());
    }

public:
    // Call after Link: prototypes in the table live on by its reference, and one nothing else
    // refers to is deleted here. m_built must not be used afterwards.
    void ReleaseHolds() {
        for (RTTIPrototype* prototype : m_holds)
            prototype->Release();
        m_holds.Clear();
    }

private:
    // Parallel with m_state and m_built once Link has sized them; a slot turns null when a
    // prototype takes its record.
    Array<AbstractPrototypeBase*> m_descriptions{kMEMTAG_Prototype};
    HashTable<Name, uint32_t> m_index{kMEMTAG_Prototype};
    Array<uint8_t> m_state = Array<uint8_t>(kMEMTAG_Prototype);  // braces would make a one-element list
    Array<RTTIPrototype*> m_built{kMEMTAG_Prototype};
    Array<RTTIPrototype*> m_holds{kMEMTAG_Prototype};
    HashTable<uint32_t, bool> m_inCycle{kMEMTAG_Prototype};
    uint32_t m_errors = 0;
};

// Parses one file's text into builder unless it is too long (reported).
bool AddFileText(const char* path, const char* text, uint64_t length, LibraryBuilder& builder,
                 PrototypeLibraryStats& stats) {
    // Compared in 64 bits, before the length is narrowed for the parser below.
    if (length > kMaxPrototypeFileBytes) {
        Trace::Printf(TT_Object, TL_Error, "prototype library: %s is larger than %u bytes; not read", path,
                      kMaxPrototypeFileBytes);
        ++stats.errors;
        return false;
    }
    ++stats.files;
    builder.AddText(path, text, uint32_t(length));
    return true;
}

bool ReadLibraryFile(PrototypeFileSource& source, const char* path, bool required, LibraryBuilder& builder,
                     PrototypeLibraryStats& stats) {
    String text;
    // A missing file is not counted as an error; required changes only how loudly it is traced.
    if (!source.ReadFile(path, text)) {
        Trace::Printf(TT_Object, required ? TL_Warning : TL_Spam, "prototype library: no file %s", path);
        return false;
    }
    return AddFileText(path, text.CStr(), text.Length(), builder, stats);
}

}  // namespace

bool RegisterPrototypeName(const Name& name, RTTIPrototype* prototype) {
    if (name.IsEmpty() || prototype == nullptr)
        return false;
    PrototypeTable& table = Prototypes();
    RTTIPrototype* replaced = nullptr;
    {
        OsLock hold(table.lock);
        if (RTTIPrototype** found = table.byName.Find(name)) {
            // Entering the same prototype twice changes nothing; a second reference would have no
            // entry to release it.
            if (*found == prototype)
                return true;
            // Replaced in place: the table's reference moves to the new one.
            replaced = *found;
            prototype->AddRef();
            *found = prototype;
        } else if (table.byName.FindOrInsert(name, prototype) != nullptr) {
            prototype->AddRef();
        } else {
            Trace::Printf(TT_Object, TL_Error, "prototype table: out of memory entering '%s'", name.CStr());
            return false;
        }
    }
    // Released outside the lock: its end may release others.
    RTTIPrototype::Release(replaced);
    return true;
}

// The root has no name of its own, so it is entered under an explicit one.
void RegisterBaseEntityPrototype() { RegisterPrototypeName(Name::Intern("BaseEntity"), &Prototype::Root()); }

// The pointer carries no reference, and the lock ends with the lookup: a caller that keeps it must
// add one.
RTTIPrototype* FindPrototype(const Name& name) {
    PrototypeTable& table = Prototypes();
    OsLock hold(table.lock);
    RTTIPrototype** found = table.byName.Find(name);
    return found != nullptr ? *found : nullptr;
}

RTTIPrototype* FindPrototypeByName(const char* name) {
    if (name == nullptr)
        return nullptr;
    const Name key = Name::Intern(name, -1, kNAME_Lookup);
    return key.IsEmpty() ? nullptr : FindPrototype(key);
}

void ClearPrototypeTable() {
    PrototypeTable& table = Prototypes();
    HashTable<Name, RTTIPrototype*> taken(kMEMTAG_Prototype);
    {
        OsLock hold(table.lock);
        // Taken out under the lock and released after it; prototypes referenced elsewhere live on.
        taken = std::move(table.byName);
    }
    for (auto& entry : taken)
        entry.value->Release();
}

PrototypeFileSource* SetPrototypeFileSource(PrototypeFileSource* source) {
    PrototypeFileSource* previous = g_source;
    g_source = source;
    return previous;
}
YX_SEAM("SetPrototypeFileSource", "object/prototype", g_source != nullptr);
PrototypeFileSource* GetPrototypeFileSource() { return g_source; }

bool IsPrototypeLibraryLoading() { return t_loading > 0; }

bool LoadPrototypeLibrary(PrototypeFileSource& source, PrototypeLibraryStats* statsOut) {
    LoadingScope loading;
    PrototypeLibraryStats stats;
    LibraryBuilder builder;
    for (uint32_t i = 0; i < sizeof kPrototypeLibraryFiles / sizeof kPrototypeLibraryFiles[0]; ++i)
        ReadLibraryFile(source, kPrototypeLibraryFiles[i], /*required=*/i == 0, builder, stats);

    Array<String> names(kMEMTAG_Prototype);
    source.ListFolder(kPrototypeFolder, names);
    // A later definition replaces an earlier one, so the files are read in byte order of their
    // names, not in the order the folder lists them.
    std::sort(names.begin(), names.end(),
              [](const String& a, const String& b) { return std::strcmp(a.CStr(), b.CStr()) < 0; });
    for (const String& name : names) {
        const String path = String::Format("%s/%s", kPrototypeFolder, name.CStr());
        ReadLibraryFile(source, path.CStr(), /*required=*/true, builder, stats);
    }
    builder.Link(stats, nullptr);
    builder.ReleaseHolds();
    Trace::Printf(TT_Object, stats.errors ? TL_Warning : TL_Info,
                  "prototype library: %u prototypes from %u files, %u errors", stats.prototypes, stats.files,
                  stats.errors);
    if (statsOut != nullptr)
        *statsOut = stats;
    return stats.errors == 0;
}

bool LoadPrototypeLibrary() {
    if (g_source == nullptr) {
        Trace::Printf(TT_Object, TL_Error, "prototype library: no file source installed");
        return false;
    }
    return LoadPrototypeLibrary(*g_source);
}

bool LoadPrototypeText(const char* source, const char* text, uint64_t length, Array<Name>* entered,
                       PrototypeLibraryStats* statsOut) {
    LoadingScope loading;
    PrototypeLibraryStats stats;
    LibraryBuilder builder;
    if (source == nullptr)
        source = "prototype text";
    // Null text is read as empty whatever length says.
    if (text == nullptr)
        length = 0;
    // Text over the size limit is not linked; its error makes the result false.
    if (AddFileText(source, text != nullptr ? text : "", length, builder, stats)) {
        builder.Link(stats, entered);
        builder.ReleaseHolds();
        Trace::Printf(TT_Object, stats.errors ? TL_Warning : TL_Info,
                      "prototype library: %u prototypes from %s, %u errors", stats.prototypes, source, stats.errors);
    }
    if (statsOut != nullptr)
        *statsOut = stats;
    return stats.errors == 0;
}

}  // namespace Yx
