// The program's classes, resource types and message codes, as static
// initialisation left the registries, held against their tables. This
// executable links exactly what oxil links.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "support/input_codes.h"
#include "support/registrations.h"

namespace Yx::test {
namespace {

// ---- The tables themselves

TEST(RegistrationTables, ClassListHasItsCounts) {
    // Three texts decide how a row counts: "own", "empty", or anything else, which is read as the
    // name of another class whose attributes apply. Those three counts split the classes without
    // overlap, so 314 + 29 + 228 gives 571, and the two tags do the same with 149 + 422.
    int classes = 0, abstract = 0, own = 0, ancestor = 0, empty = 0, entity = 0, object = 0, fetched = 0;
    std::set<std::string> names;
    for (const ClassTypeRow& row : kClassTypes) {
        // The name goes into the set before additions are skipped, so an addition may not reuse
        // the name of a counted class either.
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " has two rows";
        EXPECT_STRNE(row.owner, "") << row.name;
        // This count is taken before the skip below, so an addition carrying the flag is part of
        // the 117 although it is not part of the 571.
        if ((row.flags & kGameTypeFetch) != 0)
            ++fetched;
        // Additions need only a unique name, an owner and a reason. Leaving here keeps them out of
        // the class totals and out of the ancestor and parent checks.
        if (IsClassAddition(row)) {
            EXPECT_STRNE(row.reason, "") << row.name << ": an addition gives its reason";
            continue;
        }
        ++classes;
        abstract += row.abstract;
        const std::string_view attributes(row.attributes);
        own += attributes == "own";
        empty += attributes == "empty";
        if (attributes != "own" && attributes != "empty") {
            ++ancestor;
            EXPECT_NE(FindClassTypeRow(attributes), nullptr) << row.name << " names " << attributes;
        }
        entity += std::string_view(row.tag) == "Entity";
        object += std::string_view(row.tag) == "Object";
        // An empty parent marks a class with nothing above it; any other text must name a class
        // that has a row of its own.
        if (*row.parent != '\0') {
            EXPECT_NE(FindClassTypeRow(row.parent), nullptr) << row.name << " under " << row.parent;
        }
        // Both texts are empty or both are filled: a decision without a reason fails, and so does
        // a reason without a decision.
        EXPECT_EQ(*row.decided == '\0', *row.reason == '\0') << row.name << ": a decision gives its reason";
    }
    // A class added to or removed from the table changes this total, one of the three attribute
    // counts and, if it bears one of the two tags, a tag count as well, so those numbers have to
    // be edited together.
    EXPECT_EQ(classes, 571);
    EXPECT_EQ(abstract, 60);
    EXPECT_EQ(own, 314);
    EXPECT_EQ(ancestor, 29);
    EXPECT_EQ(empty, 228);
    EXPECT_EQ(entity, 149);
    EXPECT_EQ(object, 422);
    EXPECT_EQ(fetched, 117);
}

TEST(RegistrationTables, ResourceListHasItsCounts) {
    int kinds[3] = {};
    for (const ResourceTypeRow& row : kResourceTypes) {
        // This has to be an ASSERT, because the kind indexes a three-element array on the next
        // line and a larger value would write past its end.
        ASSERT_LT(row.kind, 3u) << row.name;
        ++kinds[row.kind];
        EXPECT_STRNE(row.owner, "") << row.name;
        EXPECT_EQ(*row.decided == '\0', *row.reason == '\0') << row.name << ": a decision gives its reason";
    }
    // No row is left out here, so the three kinds add up to the whole table: 75 + 4 + 20 = 99.
    EXPECT_EQ(std::size(kResourceTypes), 99u);
    EXPECT_EQ(kinds[0], 75);
    EXPECT_EQ(kinds[1], 4);
    EXPECT_EQ(kinds[2], 20);
}

TEST(RegistrationTables, MessageListHasItsCounts) {
    int net = 0, input = 0;
    // The key is the kind together with the code, so a network message and an input message may
    // use the same number while two rows of one kind may not.
    std::set<std::pair<int, int>> codes;
    for (const MessageCodeRow& row : kMessageCodes) {
        EXPECT_TRUE(codes.insert({row.kind, row.code}).second) << MessageCodeLabel(row) << " has two rows";
        // The code was already entered in the set above, so an addition cannot take a listed code;
        // from here on it only has to give a reason and stays out of the 80 and the 11.
        if ((row.flags & kMessageAddition) != 0) {
            EXPECT_STRNE(row.reason, "") << MessageCodeLabel(row);
            continue;
        }
        (row.kind == kNetCode ? net : input) += 1;
        if (row.kind == kNetCode) {
            EXPECT_NE(FindNetMessageRow(row.code), nullptr) << MessageCodeLabel(row);
        }
    }
    EXPECT_EQ(net, 80);
    EXPECT_EQ(input, 11);
}

// ---- Classes

TEST(ClassTypeRegistry, EveryRegisteredClassHasARowAndIsFoundByItsIdentity) {
    EXPECT_EQ(TypeRegistry::RefusedRegistrations(), 0u) << "a class name was registered twice";
    std::string unlisted;
    // The callback captures nothing, so its result travels through the context pointer. Names are
    // gathered into one string so that a single failure lists every class without a row.
    TypeRegistry::ForEach(
        [](void* context, const RTTIType& type) {
            if (FindClassTypeRow(type.CStr()) == nullptr)
                *static_cast<std::string*>(context) += std::string(" ") + type.CStr();
            // A type without type information of its own is left out of the lookup. For the others
            // both the class's and its pointer's type information must lead back to this very
            // object, hence the comparison of addresses.
            if (type.HasOwnTypeInfo()) {
                EXPECT_EQ(TypeRegistry::FindByTypeInfo(*type.TypeInfo()), &type) << type.CStr();
                EXPECT_EQ(TypeRegistry::FindByTypeInfo(*type.PointerTypeInfo()), &type) << type.CStr();
            }
        },
        &unlisted);
    EXPECT_TRUE(unlisted.empty()) << "registered without a row (add it to the list or the additions):" << unlisted;
}

TEST(ClassTypeRegistry, EveryRowNotPendingIsRegisteredAsItSaysAndNoPendingEntryIsStale) {
    // The helper returns the offending rows as text, so an empty string is the passing result and
    // the text itself is the failure message.
    const std::string wrong = RowsNotAsTheySay(kClassTypes, nullptr);
    EXPECT_TRUE(wrong.empty()) << "not registered as their rows say and not pending:" << wrong;
    // The check also runs the other way: a pending entry that no longer excuses anything fails,
    // which forces the pending list to shrink as classes get registered.
    const std::string stale = StalePendingEntries(kClassTypesPending, kClassTypes);
    EXPECT_TRUE(stale.empty()) << "pending entries to remove:" << stale;
    // While rows are pending the registry may be smaller than the table, so the totals are
    // compared only once the list is empty. The table size then includes the additions.
    if (!kClassTypesPending.empty())
        return;
    uint32_t registered = 0;
    TypeRegistry::ForEach([](void* count, const RTTIType&) { ++*static_cast<uint32_t*>(count); }, &registered);
    EXPECT_EQ(registered, std::size(kClassTypes));
}

// ---- Resource types

TEST(ResourceTypeRegistry, EveryRegisteredTypeHasARowAndClaimsItsNamesAlone) {
    std::string unlisted;
    // Ids are expected to run from 0 without gaps, each descriptor sitting at the position its id
    // gives; code that indexes by id depends on that.
    for (uint32_t id = 0; id < Rs_DescriptorCount(); ++id) {
        const Rs_Descriptor& descriptor = *Rs_GetDescriptor(id);
        bool listed = false;
        for (const ResourceTypeRow& row : kResourceTypes)
            listed = listed || std::strcmp(row.name, descriptor.name) == 0;
        if (!listed)
            unlisted += std::string(" ") + descriptor.name;
        EXPECT_EQ(descriptor.id, id) << descriptor.name;
    }
    EXPECT_TRUE(unlisted.empty()) << "registered without a row:" << unlisted;
    std::string shared;
    // Each clash is reported as a name with the two types that claim it, collected through the
    // context pointer as above.
    Rs_ForEachSharedName(
        [](void* context, const Rs_Descriptor& first, const Rs_Descriptor& second, const String& name) {
            *static_cast<std::string*>(context) +=
                std::string("\n  '") + name.CStr() + "' by " + first.name + " and " + second.name;
        },
        &shared);
    EXPECT_TRUE(shared.empty()) << "names or extensions two types claim (case ignored):" << shared;
}

TEST(ResourceTypeRegistry, EveryRowNotPendingIsRegisteredAsItSaysAndNoPendingEntryIsStale) {
    const std::string wrong = RowsNotAsTheySay(kResourceTypes, nullptr);
    EXPECT_TRUE(wrong.empty()) << "not registered as their rows say and not pending:" << wrong;
    const std::string stale = StalePendingEntries(kResourceTypesPending, kResourceTypes);
    EXPECT_TRUE(stale.empty()) << "pending entries to remove:" << stale;
    if (kResourceTypesPending.empty()) {
        EXPECT_EQ(Rs_DescriptorCount(), std::size(kResourceTypes));
    }
}

// ---- Message codes

const MessageCodeRow* FindMessageCodeRow(MessageCodeKind kind, uint32_t code) {
    // Additions are found as well, since the flags are not looked at. The first match is the only
    // one as long as the table holds no kind and code twice.
    for (const MessageCodeRow& row : kMessageCodes)
        if (row.kind == kind && row.code == code)
            return &row;
    return nullptr;
}

TEST(MessageCodeRegistries, EveryRegisteredCodeHasARowAndIsRegisteredOnce) {
    EXPECT_EQ(NetMessageRegistry::DuplicateRegistrations(), 0u) << "a network identifier was registered twice";
    EXPECT_EQ(InputMessageRegistry::DuplicateRegistrations(), 0u) << "an input code was registered twice";
    std::string unlisted;
    uint32_t net = 0, input = 0;
    // The counter is wider than the code it stands for: a uint8_t would wrap from 255 to 0 and the
    // loop would never end.
    for (uint32_t code = 0; code < 256; ++code) {
        if (NetMessageRegistry::IsRegistered(uint8_t(code))) {
            ++net;
            if (FindMessageCodeRow(kNetCode, code) == nullptr)
                unlisted += " network " + std::to_string(code);
        }
        if (InputMessageRegistry::IsRegistered(uint8_t(code))) {
            ++input;
            if (FindMessageCodeRow(kInputCode, code) == nullptr)
                unlisted += " input " + std::to_string(code);
        }
    }
    EXPECT_TRUE(unlisted.empty()) << "registered without a row:" << unlisted;
    // Beyond the rows nothing has a factory: network 0, 69-127, 140-255;
    // input 0 and the codes after the list and its additions.
    for (const uint32_t code : {0u, 69u, 127u, 140u, 255u})
        EXPECT_FALSE(NetMessageRegistry::IsRegistered(uint8_t(code))) << code;
    EXPECT_FALSE(InputMessageRegistry::IsRegistered(0));
    // These row counts include additions, unlike the 80 and 11 checked for the table, because a
    // registered addition is counted in the registry too.
    if (kMessageCodesPending.empty()) {
        uint32_t netRows = 0, inputRows = 0;
        for (const MessageCodeRow& row : kMessageCodes)
            (row.kind == kNetCode ? netRows : inputRows) += 1;
        EXPECT_EQ(net, netRows);
        EXPECT_EQ(input, inputRows);
    }
}

TEST(MessageCodeRegistries, EveryRowNotPendingIsRegisteredAsItSaysAndNoPendingEntryIsStale) {
    const std::string wrong = RowsNotAsTheySay(kMessageCodes, nullptr);
    EXPECT_TRUE(wrong.empty()) << "not registered as their rows say and not pending:" << wrong;
    // An entry must leave the pending list once its code is registered, otherwise this fails.
    const std::string stale = StalePendingEntries(kMessageCodesPending, kMessageCodes);
    EXPECT_TRUE(stale.empty()) << "pending entries to remove:" << stale;
}

}  // namespace
}  // namespace Yx::test
