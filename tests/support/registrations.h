// The tables of what the program registers at static initialisation (every
// reflected class, every resource type, every message code) and the checks
// that hold the registries of a test executable against them. Header-only:
// any test executable that links the object library can include it (the
// resource and message checks need the libraries they name only when
// called).
//
// The input codes are checked where the lock-step library is linked, which
// includes support/input_codes.h (the network library sits below it).
//
// In a library's own tests, once each:
//   ExpectClassTypesOfOwner("world/level")
//   ExpectResourceTypesOfOwner("world/level")
//   ExpectMessageCodesOfOwner("net")
// Every row of that owner that is not pending is registered in this
// executable with exactly the row's values.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/memory_tag.h"
#include "net/net_message.h"
#include "net/net_message_ids.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "resources/rs_descriptor.h"

namespace Yx::test {

// ---- Rows

enum ClassTypeFlags : unsigned {
    // Exists when RegisterGameTypes returns (the game's class fetch).
    kGameTypeFetch = 1u << 0,
    // Registered beyond the list.
    kClassAddition = 1u << 1,
};

struct ClassTypeRow {
    const char* name;
    const char* parent;  // "" for a root
    bool abstract;
    // "own", "empty", or the ancestor whose list the class indexes.
    const char* attributes;
    const char* tag;  // MemTagName of the record's memory tag
    const char* owner;
    unsigned flags;
    // "field value" pairs joined by "; " where the code keeps another value
    // on purpose; the other columns keep the list's values.
    const char* decided;
    const char* reason;
};

enum ResourceTypeFlags : unsigned {
    kResourceAddition = 1u << 0,
};

struct ResourceTypeRow {
    const char* name;
    const char* extensions;
    uint32_t category;
    uint32_t flags;
    uint32_t version;
    uint32_t kind;
    uint32_t hashStart;
    // "reflected", "record", "record without attributes", "attributes", "none"
    const char* data;
    const char* owner;
    const char* decided;
    const char* reason;
};

enum MessageCodeKind : uint8_t { kInputCode, kNetCode };

enum MessageCodeFlags : unsigned {
    kMessageAddition = 1u << 0,
};

struct MessageCodeRow {
    MessageCodeKind kind;
    uint8_t code;
    // The input class; "" for a network row (its class is the id table's).
    const char* className;
    const char* owner;
    unsigned flags;
    const char* reason;
};

inline constexpr ClassTypeRow kClassTypes[] = {
#include "support/class_types.inc"
};
inline constexpr ResourceTypeRow kResourceTypes[] = {
#include "support/resource_types.inc"
};
inline constexpr MessageCodeRow kMessageCodes[] = {
#include "support/message_codes.inc"
};

// Owners ("effects") and single names ("CoVoice", "Chatter",
// "NetMsgSetupData") that may still be missing or differ from their rows.
// The null closes a list that may be empty.
inline constexpr const char* kClassTypesPendingList[] = {
#include "support/class_types_pending.inc"
    nullptr,
};
inline constexpr const char* kResourceTypesPendingList[] = {
#include "support/resource_types_pending.inc"
    nullptr,
};
inline constexpr const char* kMessageCodesPendingList[] = {
#include "support/message_codes_pending.inc"
    nullptr,
};
inline constexpr std::span<const char* const> kClassTypesPending(kClassTypesPendingList,
                                                                 std::size(kClassTypesPendingList) - 1);
inline constexpr std::span<const char* const> kResourceTypesPending(kResourceTypesPendingList,
                                                                    std::size(kResourceTypesPendingList) - 1);
inline constexpr std::span<const char* const> kMessageCodesPending(kMessageCodesPendingList,
                                                                   std::size(kMessageCodesPendingList) - 1);

// ---- Shared helpers

// The value a decided text gives field, or fallback.
inline std::string DecidedValue(const char* decided, std::string_view field, const char* fallback) {
    std::string_view text(decided);
    while (!text.empty()) {
        const size_t end = text.find("; ");
        const std::string_view pair = text.substr(0, end);
        if (pair.size() > field.size() && pair.substr(0, field.size()) == field && pair[field.size()] == ' ')
            return std::string(pair.substr(field.size() + 1));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 2);
    }
    return fallback;
}

inline uint32_t DecidedNumber(const char* decided, std::string_view field, uint32_t fallback) {
    const std::string value = DecidedValue(decided, field, "");
    return value.empty() ? fallback : uint32_t(std::strtoul(value.c_str(), nullptr, 0));
}

// The pending entry of list that names the owner or the name, or null.
inline const char* PendingEntryFor(std::span<const char* const> pending, std::string_view owner,
                                   std::string_view name) {
    for (const char* entry : pending)
        if (owner == entry || name == entry)
            return entry;
    return nullptr;
}

// ---- Classes

inline bool IsClassAddition(const ClassTypeRow& row) { return (row.flags & kClassAddition) != 0; }

inline const ClassTypeRow* FindClassTypeRow(std::string_view name) {
    for (const ClassTypeRow& row : kClassTypes)
        if (name == row.name)
            return &row;
    return nullptr;
}

inline bool IsClassTypeRequired(const ClassTypeRow& row) {
    return PendingEntryFor(kClassTypesPending, row.owner, row.name) == nullptr;
}

// What differs between the registered record and the row (empty: nothing).
inline std::string ClassTypeProblems(const ClassTypeRow& row) {
    const RTTIType* type = TypeRegistry::FindByName(row.name);
    if (type == nullptr)
        return "not registered";
    std::string problems;
    const std::string parent = DecidedValue(row.decided, "parent", row.parent);
    const char* registeredParent = type->Parent() != nullptr ? type->Parent()->CStr() : "";
    if (parent != registeredParent)
        problems += std::string(" parent ") + registeredParent + " (row: " + parent + ")";
    const bool abstract = DecidedValue(row.decided, "abstract", row.abstract ? "yes" : "no") == "yes";
    if (type->IsAbstract() != abstract)
        problems += type->IsAbstract() ? " abstract (row: a factory)" : " a factory (row: abstract)";
    const std::string tag = DecidedValue(row.decided, "tag", row.tag);
    if (tag != MemTagName(type->MemoryTag()))
        problems += std::string(" tag ") + MemTagName(type->MemoryTag()) + " (row: " + tag + ")";
    const std::string attributes = DecidedValue(row.decided, "attributes", row.attributes);
    const AttributeList* list = &type->GetAttributeList();
    const AttributeList* parentList = type->Parent() != nullptr ? &type->Parent()->GetAttributeList() : nullptr;
    bool attributesMatch = false;
    if (attributes == "empty") {
        attributesMatch = list == &EmptyAttributeList();
    } else if (attributes == "own") {
        attributesMatch = list != &EmptyAttributeList() && list != parentList;
    } else {
        const RTTIType* ancestor = TypeRegistry::FindByName(attributes.c_str());
        attributesMatch = ancestor != nullptr && type->IsDerivedFrom(*ancestor) && ancestor != type &&
                          list == &ancestor->GetAttributeList();
    }
    if (!attributesMatch) {
        const char* kind = list == &EmptyAttributeList() ? "empty" : (list == parentList ? "the parent's" : "own");
        problems += std::string(" attributes ") + kind + " (row: " + attributes + ")";
    }
    return problems;
}

// ---- Resource types

inline bool IsResourceTypeRequired(const ResourceTypeRow& row) {
    return PendingEntryFor(kResourceTypesPending, row.owner, row.name) == nullptr;
}

inline std::string ResourceTypeProblems(const ResourceTypeRow& row) {
    const Rs_Descriptor* descriptor = Rs_FindDescriptor(row.name);
    if (descriptor == nullptr)
        return "not registered";
    std::string problems;
    const auto number = [&](const char* field, uint32_t registered, uint32_t expected) {
        if (registered != expected)
            problems += std::string(" ") + field + " " + std::to_string(registered) +
                        " (row: " + std::to_string(expected) + ")";
    };
    const std::string extensions = DecidedValue(row.decided, "extensions", row.extensions);
    if (extensions != (descriptor->extensions != nullptr ? descriptor->extensions : ""))
        problems += std::string(" extensions ") + descriptor->extensions + " (row: " + extensions + ")";
    number("category", descriptor->categories, DecidedNumber(row.decided, "category", row.category));
    number("flags", descriptor->flags, DecidedNumber(row.decided, "flags", row.flags));
    number("version", descriptor->version, DecidedNumber(row.decided, "version", row.version));
    const uint32_t kind = DecidedNumber(row.decided, "kind", row.kind);
    number("kind", descriptor->kind, kind);
    if (kind != kRsKindBinary)
        number("hash start", descriptor->objectSize, row.hashStart);
    number("name hash", descriptor->typeHash, Rs_Hash31(kind == kRsKindBinary ? 0 : row.hashStart, row.name));
    const std::string data = DecidedValue(row.decided, "data", row.data);
    const bool text = data == "reflected" || data == "record" || data == "record without attributes";
    const bool attributes = data == "reflected" || data == "record" || data == "attributes";
    if (data != "record without attributes" && (descriptor->attributeList != nullptr) != attributes)
        problems += descriptor->attributeList != nullptr ? " an attribute list" : " no attribute list";
    if ((descriptor->writer != nullptr) != text || (descriptor->reader != nullptr) != text)
        problems += descriptor->reader != nullptr ? " a text reader" : " no text reader";
    if (!problems.empty())
        problems += " (data: " + data + ")";
    return problems;
}

// ---- Message codes

// The class name of a row: the input class, or the network id table's.
inline const char* MessageCodeClass(const MessageCodeRow& row) {
    if (row.kind == kInputCode)
        return row.className;
    const NetMessageRow* id = FindNetMessageRow(row.code);
    return id != nullptr ? id->className : "";
}

inline std::string MessageCodeLabel(const MessageCodeRow& row) {
    return std::string(row.kind == kInputCode ? "input " : "network ") + std::to_string(row.code) + " " +
           MessageCodeClass(row);
}

inline bool IsMessageCodeRequired(const MessageCodeRow& row) {
    return PendingEntryFor(kMessageCodesPending, row.owner, MessageCodeClass(row)) == nullptr;
}

// The check of one input code; set by support/input_codes.h.
inline std::string (*g_inputCodeProblems)(uint8_t code) = nullptr;

inline std::string MessageCodeProblems(const MessageCodeRow& row) {
    if (row.kind == kInputCode) {
        if (g_inputCodeProblems == nullptr)
            return "not checked: this test program does not include support/input_codes.h";
        return g_inputCodeProblems(row.code);
    }
    std::string problems;
    const NetMessageRow* id = FindNetMessageRow(row.code);
    if (id == nullptr)
        return "no row of the id table";
    if (!NetMessageRegistry::IsRegistered(row.code))
        return "not registered";
    const std::unique_ptr<NetMessage> message(NetMessageRegistry::Create(row.code));
    if (message == nullptr)
        return "its factory made nothing";
    if (message->Id() != id->wireId)
        problems += " identifier " + std::to_string(message->Id());
    if (message->Channel() != id->channel)
        problems += " channel " + std::to_string(message->Channel());
    if (message->Loopback() != id->loopback)
        problems += message->Loopback() ? " loopback" : " no loopback";
    return problems;
}

// ---- The checks every table shares

inline std::string RowLabel(const ClassTypeRow& row) { return row.name; }
inline std::string RowLabel(const ResourceTypeRow& row) { return row.name; }
inline std::string RowLabel(const MessageCodeRow& row) { return MessageCodeLabel(row); }
inline std::string_view RowName(const ClassTypeRow& row) { return row.name; }
inline std::string_view RowName(const ResourceTypeRow& row) { return row.name; }
inline std::string_view RowName(const MessageCodeRow& row) { return MessageCodeClass(row); }
inline bool IsRowRequired(const ClassTypeRow& row) { return IsClassTypeRequired(row); }
inline bool IsRowRequired(const ResourceTypeRow& row) { return IsResourceTypeRequired(row); }
inline bool IsRowRequired(const MessageCodeRow& row) { return IsMessageCodeRequired(row); }
inline std::string RowProblems(const ClassTypeRow& row) { return ClassTypeProblems(row); }
inline std::string RowProblems(const ResourceTypeRow& row) { return ResourceTypeProblems(row); }
inline std::string RowProblems(const MessageCodeRow& row) { return MessageCodeProblems(row); }

// The required rows of owner (of every owner when null) that are not
// registered as they say, one line each with what differs; ownerRows counts
// the owner's rows.
template <class Row, size_t N>
std::string RowsNotAsTheySay(const Row (&rows)[N], const char* owner, int* ownerRows = nullptr) {
    std::string wrong;
    for (const Row& row : rows) {
        if (owner != nullptr && std::strcmp(row.owner, owner) != 0)
            continue;
        if (ownerRows != nullptr)
            ++*ownerRows;
        if (!IsRowRequired(row))
            continue;
        const std::string problems = RowProblems(row);
        if (!problems.empty())
            wrong += "\n  " + RowLabel(row) + " (" + row.owner + "): " + problems;
    }
    return wrong;
}

// The pending entries that are listed twice, name no row, or cover only rows
// registered as they say.
template <class Row, size_t N>
std::string StalePendingEntries(std::span<const char* const> pending, const Row (&rows)[N]) {
    std::string stale;
    for (size_t i = 0; i < pending.size(); ++i) {
        const std::string_view entry(pending[i]);
        int covered = 0;
        int open = 0;
        for (const Row& row : rows) {
            if (entry != RowName(row) && entry != row.owner)
                continue;
            ++covered;
            open += !RowProblems(row).empty();
        }
        bool twice = false;
        for (size_t j = 0; j < i; ++j)
            twice = twice || entry == pending[j];
        if (twice)
            stale += "\n  " + std::string(entry) + ": listed twice";
        else if (covered == 0)
            stale += "\n  " + std::string(entry) + ": names no row";
        else if (open == 0)
            stale += "\n  " + std::string(entry) + ": everything it covers is registered as its rows say";
    }
    return stale;
}

// In a library's tests: every required row of owner is registered as it
// says. Fails too when the table has no row of the owner.
template <class Row, size_t N>
void ExpectRowsOfOwner(const Row (&rows)[N], const char* owner, const char* what) {
    int ownerRows = 0;
    const std::string wrong = RowsNotAsTheySay(rows, owner, &ownerRows);
    EXPECT_GT(ownerRows, 0) << "no " << what << " has the owner " << owner;
    EXPECT_TRUE(wrong.empty()) << what << " of " << owner << " not registered as their rows say:" << wrong;
}

inline void ExpectClassTypesOfOwner(const char* owner) { ExpectRowsOfOwner(kClassTypes, owner, "class"); }
inline void ExpectResourceTypesOfOwner(const char* owner) { ExpectRowsOfOwner(kResourceTypes, owner, "resource type"); }
inline void ExpectMessageCodesOfOwner(const char* owner) { ExpectRowsOfOwner(kMessageCodes, owner, "message code"); }

}  // namespace Yx::test
