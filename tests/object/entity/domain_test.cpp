/*
 * Checks the domains that group entities: their lookup by name, their parent links, the entities
 * they hold and the table of well-known domains. A domain enters the name table under its name if
 * that is free and leaves it on a rename or when destroyed. Deletion comes in steps: a marked
 * domain is queued when it leaves the name table and goes at the next cleanup, while destroyed
 * entities wait for the world's ProcessDestroyList. Several tests read destroyed entities in that
 * gap, so the order of the calls matters.
 */
#include "object/entity/domain.h"

#include <gtest/gtest.h>

#include <string>

#include "object/entity/entity_test_util.h"
#include "support/test_support.h"

namespace Yx {
namespace {

Name N(const char* text) { return Name::Intern(text); }

TEST(Domain, NameTableKeepsTheFirstHolder) {
    Domain first(N("Alpha"));
    Domain second(N("Alpha"));
    EXPECT_EQ(Domain::Find(N("Alpha")), &first);
    second._RemoveFromNameTable();  // not its entry: kept
    EXPECT_EQ(Domain::Find(N("Alpha")), &first);
    // A rename gives up the old entry and takes a new one. The other domain called Alpha has no
    // entry, and the freed one does not pass to it by itself.
    first.SetName(N("Beta"));
    EXPECT_EQ(Domain::Find(N("Beta")), &first);
    EXPECT_EQ(Domain::Find(N("Alpha")), nullptr);  // freed, not handed over
    // To claim the free name, second has to be named again; going through Gamma makes the next
    // call a real change of name.
    second.SetName(N("Gamma"));
    second.SetName(N("Alpha"));
    EXPECT_EQ(Domain::Find(N("Alpha")), &second);
    {
        Domain third(N("Delta"));
        EXPECT_EQ(Domain::Find(N("Delta")), &third);
    }
    // The end of the scope destroyed third, and its entry must go with it, or the table would keep
    // a dangling pointer.
    EXPECT_EQ(Domain::Find(N("Delta")), nullptr);
}

TEST(Domain, MarkedDomainsAreQueuedOnceAndCleanedUp) {
    Domain* doomed = new Domain(N("Doomed"));
    Domain* parent = new Domain(N("Parent"));
    Domain* child = new Domain(N("Child"));
    ASSERT_TRUE(child->SetParent(parent));
    doomed->_RemoveFromNameTable();  // not marked: only leaves the table
    EXPECT_FALSE(CleanupDeletedDomains());
    for (Domain* d : {doomed, parent}) {
        d->MarkForDeletion();
        d->_RemoveFromNameTable();
        // The repeated call must not queue the domain again, or the cleanup would meet the same
        // pointer twice.
        d->_RemoveFromNameTable();
    }
    EXPECT_EQ(Domain::Find(N("Parent")), nullptr);
    // Both marked domains are gone after this and must not be used. The child still belongs to the
    // test, which deletes it at the end.
    EXPECT_TRUE(CleanupDeletedDomains());
    EXPECT_FALSE(CleanupDeletedDomains());
    EXPECT_EQ(child->GetParent(), nullptr);  // detached, not deleted
    EXPECT_EQ(Domain::Find(N("Child")), child);
    delete child;
}

TEST(Domain, HierarchyRefusesCycles) {
    test::TraceCapture capture;
    Domain root(N("Root")), a(N("A")), b(N("B"));
    ASSERT_TRUE(a.SetParent(&root));
    ASSERT_TRUE(b.SetParent(&root));
    ASSERT_EQ(root.ChildCount(), 2u);
    EXPECT_EQ(root.ChildAt(0), &a);
    EXPECT_FALSE(root.SetParent(&a));
    EXPECT_FALSE(root.SetParent(&root));
    EXPECT_EQ(capture.ErrorCount(), 2);
    // Taking a new parent also leaves the old one, so root drops to one child without a separate
    // detach.
    ASSERT_TRUE(a.SetParent(&b));
    EXPECT_EQ(root.ChildCount(), 1u);
    EXPECT_EQ(b.ChildAt(0), &a);
    ASSERT_TRUE(a.SetParent(nullptr));
    EXPECT_EQ(b.ChildCount(), 0u);
}

TEST(Domain, DestroyEntitiesMarksDetachesAndQueues) {
    test::TestWorld w;
    Entity* e1 = w.Make("One");
    Entity* e2 = w.Make("Two");
    Domain other(N("Other"));
    other.AddEntity(*e2);  // moves it
    EXPECT_EQ(w.domain.Entities().Count(), 1u);
    EXPECT_EQ(e2->GetDomain(), &other);
    // The entities are marked and queued but not yet freed, which is why e2 can be read below.
    other.DestroyEntities();
    EXPECT_TRUE(e2->discardMark);
    EXPECT_TRUE(e2->IsDestroyed());
    EXPECT_EQ(e2->GetDomain(), nullptr);
    EXPECT_EQ(other.Entities().Count(), 0u);
    EXPECT_FALSE(e1->IsDestroyed());

    // Deleting a domain destroys what it holds; the queued entities no
    // longer point at it.
    Domain* temporary = new Domain(N("Temporary"));
    temporary->AddEntity(*e1);
    delete temporary;
    EXPECT_TRUE(e1->IsDestroyed());
    // e1 and e2 are read only before this call, which removes the queued entities from the world.
    w.world.ProcessDestroyList();
    EXPECT_EQ(w.world.EntityCount(), 0u);
}

TEST(Domain, KnownDomainTableAndTheDefaultDomain) {
    KnownDomainTable::CreateStandard();
    const struct {
        int32_t kind;
        const char* name;
    } cases[] = {{kKD_Player, "Player"},
                 {kKD_Terrain, "Terrain"},
                 {kKD_WorldState, "WorldState"},
                 {kKD_GameMission, nullptr},
                 {kKD_Debug, "Debug"},
                 {7, nullptr},
                 {-1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Domain* domain = KnownDomainTable::Get(c.kind);
        // EXPECT_STREQ takes two null pointers as equal, so one line also covers the kinds without
        // a domain: the mission, which the standard set leaves empty, and 7 and -1, which are out
        // of range.
        EXPECT_STREQ(domain ? domain->GetName().CStr() : nullptr, c.name);
        if (c.name) {
            EXPECT_EQ(KnownDomainTable::Find(N(c.name)), domain);
        }
    }
    Domain* mission = new Domain(N("Mission"));
    // The test never deletes this domain itself; DestroyAll below empties its place with the
    // others.
    KnownDomainTable::Set(kKD_GameMission, mission);
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), mission);
    Domain* fallback = Domain::GetDefault();
    EXPECT_EQ(fallback->GetName(), N("DefaultDomain"));
    EXPECT_EQ(Domain::GetDefault(), fallback);

    // Entities made by world number land in that world's known domain.
    test::TestWorld w(WORLD_Game);
    // CreateEntityInWorld finds the world by its number, so it has to be registered first. The
    // test registers none for WORLD_Debug, so that later call returns null and reports one error.
    EntityWorld::Register(&w.world);
    Entity* terrain = CreateEntityInWorld(N("Terrain_000x000"), WORLD_Game, kKD_Terrain);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetDomain(), KnownDomainTable::Get(kKD_Terrain));
    EXPECT_EQ(terrain->GetWorld(), &w.world);
    {
        test::TraceCapture capture;
        EXPECT_EQ(CreateEntityInWorld(N("Nowhere"), WORLD_Debug, kKD_Debug), nullptr);
        EXPECT_EQ(capture.ErrorCount(), 1);
    }

    // Entities go with the domain that holds them, so terrain is destroyed as well, and the
    // default domain leaves the name table too.
    KnownDomainTable::DestroyAll();
    for (int32_t kind = 0; kind < kKD_Count; ++kind)
        EXPECT_EQ(KnownDomainTable::Get(kind), nullptr);
    EXPECT_EQ(Domain::Find(N("DefaultDomain")), nullptr);
    EXPECT_TRUE(terrain->IsDestroyed());
    w.world.ProcessDestroyList();
}

// Leaving moves the last entity into the freed place; every later removal
// still finds its entity, whichever places it took.
TEST(Domain, RemoveEntityKeepsTheSwapOrder) {
    test::TestWorld w;
    Domain domain(N("Swaps"));
    Entity* e[5];
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) {
        e[i] = w.Make(names[i]);
        domain.AddEntity(*e[i]);
    }
    auto order = [&domain] {
        std::string out;
        for (uint32_t i = 0; i < domain.Entities().Count(); ++i)
            out += domain.Entities().Peek(i)->CStr();
        return out;
    };
    // B frees place 1 and the last entity, E, moves into it: ABCDE becomes AECD.
    EXPECT_TRUE(domain.RemoveEntity(*e[1]));
    EXPECT_EQ(order(), "AECD");
    // E has to be found in place 1, where the first removal put it, and not in its old place 4. D
    // then fills the gap.
    EXPECT_TRUE(domain.RemoveEntity(*e[4]));  // moved once already
    EXPECT_EQ(order(), "ADC");
    // Joining another domain leaves this one by the same swap: C takes the place of A. Removing A
    // here afterwards returns false, since this domain no longer holds it.
    w.domain.AddEntity(*e[0]);  // to another domain
    EXPECT_EQ(order(), "CD");
    EXPECT_FALSE(domain.RemoveEntity(*e[0]));
    EXPECT_TRUE(domain.RemoveEntity(*e[3]));
    EXPECT_TRUE(domain.RemoveEntity(*e[2]));
    EXPECT_EQ(order(), "");
    EXPECT_EQ(e[2]->GetDomain(), nullptr);
}

}  // namespace
}  // namespace Yx
