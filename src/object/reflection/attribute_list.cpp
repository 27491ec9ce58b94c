/*
 * Keeps a class's attributes in two arrays, one in declaration order and one sorted for binary
 * search, and files finished lists in a table keyed by type identity. AttributeListHolder::Get
 * fills a list with AppendList and Append, then calls RegisterAttributeList, which sorts, checks
 * and files it. Appending leaves the sorted array out of order, so FindByName and
 * CheckAttributeList rely on Sort having run. The table is read and written under the reflection
 * lock, while a name lookup in a finished list takes no lock.
 */
#include "object/reflection/attribute_list.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/hash.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/trace.h"
#include "object/reflection/type_info_key.h"
#include "object/reflection/type_registry.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Name order: hash first (one integer compare decides almost always), then
// text for equal hashes.
int CompareNames(const Name& a, const Name& b) { return Name::Compare(a, b); }

// The same order between a name and a text with its name hash.
int CompareNameToText(const Name& a, uint32_t hash, const char* text, size_t length) {
    if (a.Hash() != hash)
        return a.Hash() < hash ? -1 : 1;
    // Only the shared length is compared, so neither text is read past its end; on a tie the
    // shorter one sorts first. This has to agree with Name::Compare, which sorted the index, or
    // the search would turn the wrong way.
    const size_t n = a.Length() < length ? a.Length() : length;
    const int c = std::memcmp(a.CStr(), text, n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.Length() == length ? 0 : (a.Length() < length ? -1 : 1);
}

// Binary search of the name-sorted index; order(name) compares an
// attribute's name with the key.
template <class Order>
inline const Attribute* SearchSorted(const Array<const Attribute*>& sorted, const Order& order) {
    // The match, if there is one, stays within [low, high). With 5 entries the first probe is 2; a
    // smaller name there leaves [3, 5), a larger one [0, 2). An empty list skips the loop.
    uint32_t low = 0;
    uint32_t high = sorted.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const int c = order(sorted[mid]->GetName());
        if (c == 0)
            return sorted[mid];
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

// The readable name of a class for reports.
struct ReadableName {
    // __cxa_demangle returns a malloc'd buffer, or null on failure, when the raw name is used
    // instead. text may point into that buffer, so it is valid only while this object lives, and
    // demangled must stay declared before text, which is initialised from it.
    explicit ReadableName(const std::type_info& type)
        : demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, nullptr)),
          text(demangled ? demangled : type.name()) {}
    ~ReadableName() { std::free(demangled); }
    char* demangled;
    const char* text;
};

struct ListRecord {
    const AttributeList* list;
    const std::type_info* parent;
};

// The attribute-list registry, by class identity (the class and a pointer to
// it). Never destroyed, as the type registries.
struct AttributeListRegistry {
    HashTable<const std::type_info*, ListRecord, TypeInfoHash, TypeInfoEqual> byTypeInfo{kMEMTAG_Attribute};
};

AttributeListRegistry& ListRegistry() {
    // Created on the first call, so lists can be registered during static initialisation in any
    // order of source files.
    static AttributeListRegistry* registry = new AttributeListRegistry;
    return *registry;
}

}  // namespace

const Attribute* AttributeList::FindByName(const Name& name) const {
    return SearchSorted(m_sorted, [&name](const Name& at) { return CompareNames(at, name); });
}

const Attribute* AttributeList::FindByName(const char* name) const {
    // Searched by the text itself: interning a lookup key would take the name
    // table's lock and reference count for every call.
    if (name == nullptr || *name == 0)
        return nullptr;
    const size_t length = std::strlen(name);
    // Must be the hash that Name::Hash reports for the same text, or equal names would never meet.
    const uint32_t hash = HashName(name, length);
    return SearchSorted(m_sorted, [&](const Name& at) { return CompareNameToText(at, hash, name, length); });
}

void AttributeList::Append(const Attribute* attribute) {
    m_ordered.PushBack(attribute);
    m_sorted.PushBack(attribute);
}

void AttributeList::AppendList(const AttributeList& other) {
    m_ordered.Append(other.m_ordered.Data(), other.m_ordered.Count());
    // Copies the other list's declaration order, not its sorted order, so that the stable sort
    // leaves equal names as they were declared.
    m_sorted.Append(other.m_ordered.Data(), other.m_ordered.Count());
}

void AttributeList::Sort() {
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const Attribute* a, const Attribute* b) {
        return CompareNames(a->GetName(), b->GetName()) < 0;
    });
}

const AttributeList& EmptyAttributeList() {
    static const AttributeList empty;
    return empty;
}

void RegisterAttributeList(const std::type_info& parent, AttributeList& list, const std::type_info& type,
                           const std::type_info& pointerType) {
    // AttributeListHolder::Get already holds this lock when it calls here, so the lock must let
    // its owner enter again.
    OsLock hold(ReflectionLock());
    list.Sort();
    // Runs after Sort because duplicates are found as neighbours. Size 0 turns the bounds test
    // off, and the list is registered whatever the count returned.
    CheckAttributeList(list, 0, ReadableName(type).text);
    auto& registry = ListRegistry().byTypeInfo;
    registry.Set(&type, ListRecord{&list, &parent});
    registry.Set(&pointerType, ListRecord{&list, &parent});
}

uint32_t CheckAttributeList(const AttributeList& list, uint32_t objectSize, const char* typeName) {
    uint32_t problems = 0;
    for (uint32_t i = 1; i < list.Count(); ++i) {
        if (list.SortedAt(i - 1)->GetName() == list.SortedAt(i)->GetName()) {
            Trace::Printf(TT_Object, TL_Error, "%s: attribute '%s' is declared twice", typeName,
                          list.SortedAt(i)->CStr());
            ++problems;
        }
    }
    Array<const Attribute*> members(kMEMTAG_Attribute);
    for (const Attribute* attribute : list) {
        // Accessors are laid out at offset 0 whatever they read, so counting them as members would
        // report false overlaps.
        if ((attribute->Flags() & (kATTR_Member | kATTR_Structured | kATTR_FixedArray)) == 0)
            continue;
        members.PushBack(attribute);
        // For example, offset 12 and size 8 in a 16-byte object gives 20 > 16 and is reported;
        // offset 8 gives 16 and fits.
        if (objectSize != 0 && attribute->Offset() + attribute->Size() > objectSize) {
            Trace::Printf(TT_Object, TL_Error, "%s: attribute '%s' lies outside the object (%u + %u > %u)", typeName,
                          attribute->CStr(), attribute->Offset(), attribute->Size(), objectSize);
            ++problems;
        }
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const Attribute* a, const Attribute* b) { return a->Offset() < b->Offset(); });
    for (uint32_t i = 1; i < members.Count(); ++i) {
        const Attribute* before = members[i - 1];
        // Touching is allowed: bytes 8 to 11 followed by offset 12 passes, while a next offset of
        // 10 is reported.
        if (before->Offset() + before->Size() > members[i]->Offset()) {
            Trace::Printf(TT_Object, TL_Error, "%s: attributes '%s' and '%s' describe the same bytes", typeName,
                          before->CStr(), members[i]->CStr());
            ++problems;
        }
    }
    return problems;
}

// Null also for a class whose GetAttributeList has not run yet, since building the list is what
// registers it.
const AttributeList* FindAttributeList(const std::type_info& type) {
    OsLock hold(ReflectionLock());
    const ListRecord* record = ListRegistry().byTypeInfo.Find(&type);
    return record != nullptr ? record->list : nullptr;
}

const std::type_info* FindAttributeListParent(const std::type_info& type) {
    OsLock hold(ReflectionLock());
    const ListRecord* record = ListRegistry().byTypeInfo.Find(&type);
    return record != nullptr ? record->parent : nullptr;
}

namespace attribute_detail {

void LockReflection() { ReflectionLock().Enter(); }

void UnlockReflection() { ReflectionLock().Leave(); }

// Reached only on the thread that is building, as others wait at the lock. Get then returns the
// partly filled list and leaves it unpublished.
void ReportRecursiveBuild(const std::type_info& type) {
    YX_ASSERT_MSG(false, "an attribute list's declarations asked for the list itself");
    Trace::Printf(TT_Object, TL_Error, "GetAttributeList: the list of %s is requested while it is built",
                  ReadableName(type).text);
}

}  // namespace attribute_detail

}  // namespace Yx
