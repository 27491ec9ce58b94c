/*
 * Turns two players' reports, arrays of 32-bit words, into text by walking both in step.
 * CompareDesyncReports reads one entry index at a time and picks the kind of section by its value;
 * CompareSection handles the sections that carry hashes and moves both read positions past them,
 * so that the next index can be read. Text gathered before a failure stays in out.
 */
#include "sim/lockstep/desync_reports.h"

#include "core/memory_tag.h"
#include "core/stream.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/physics_world.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// "\n<title> " and dashes up to 80 characters.
void AppendRule(String& out, const String& title) {
    out.AppendChar('\n');
    out.AppendString(title);
    out.AppendChar(' ');
    // The title and the space after it count towards the 80: "Bucket  3" has 9 characters, so
    // width starts at 10 and 70 dashes follow.
    for (uint32_t width = title.Length() + 1; width < 80; ++width)
        out.AppendChar('-');
}

// One section: at a's and b's positions a count and that many hashes,
// against count local objects described by describe.
template <typename Describe>
bool CompareSection(String& out, const Array<uint32_t>& a, uint32_t& ia, const Array<uint32_t>& b, uint32_t& ib,
                    uint32_t local, Describe&& describe) {
    if (ia >= a.Count() || ib >= b.Count())
        return false;
    const uint32_t countA = a[ia];
    const uint32_t countB = b[ib];
    // Both positions were checked against the ends above, so these subtractions cannot wrap below
    // zero.
    if (countA > a.Count() - ia - 1 || countB > b.Count() - ib - 1)
        return false;
    uint32_t n = countA < countB ? countA : countB;
    // describe takes indices of local objects, so the compared part stops at local too. With
    // counts 5 and 4 and 3 local objects, 0 to 2 are compared and 5 - 3 = 2 entries are left over;
    // with 6 local objects, 0 to 3 are compared and 4 and 5 are extra.
    n = n < local ? n : local;
    for (uint32_t i = 0; i < n; ++i)
        if (a[ia + 1 + i] != b[ib + 1 + i]) {
            out.AppendString(String::Format("\n\t%u: ", i));
            out.AppendString(describe(i));
        }
    for (uint32_t i = n; i < local; ++i) {
        out.AppendString(String::Format("\n\t<Extra> %u: ", i));
        out.AppendString(describe(i));
    }
    const uint32_t reached = n > local ? n : local;
    const uint32_t larger = countA > countB ? countA : countB;
    if (larger > reached)
        out.AppendString(String::Format("\n\tLeftover checksum entries: %u", larger - reached));
    ia += countA + 1;
    ib += countB + 1;
    return true;
}

String DescribeComponent(const Component& component) {
    const Entity* entity = component.GetEntity();
    String text(entity != nullptr ? entity->GetName().CStr() : "?", -1, kMEMTAG_SyncTrace);
    text.Append(": ");
    text.AppendString(SyncComponentDescription(component));
    return text;
}

}  // namespace

bool CompareDesyncReports(String& out, SimWorld& world, uint32_t simRandomWord, const Array<uint32_t>& a,
                          const Array<uint32_t>& b, SyncTraceManager* traces) {
    const uint32_t lists = world.ListCount();
    if (a.IsEmpty() || b.IsEmpty() || a[0] != b[0] || a[0] != lists + 1)
        return false;
    uint32_t ia = 1;
    uint32_t ib = 1;
    while (ia < a.Count() && ib < b.Count()) {
        const uint32_t entry = a[ia++];
        // The indices must match word for word: once they part, the two positions no longer stand
        // for the same section.
        if (entry != b[ib++])
            return false;
        if (entry == 0) {
            out.Append("\nSyncTraces differed.");
            if (traces != nullptr) {
                ArrayWriter dump(kMEMTAG_SyncTrace);
                traces->Dump(dump, false);
                out.Append(reinterpret_cast<const char*>(dump.Bytes().Data()), int(dump.Bytes().Count()));
            }
        } else if (entry <= lists + 1) {
            AppendRule(out, String::Format("Bucket %2u", entry - 1));
            const Array<Component*>& components = SyncComponentList(world, entry - 1);
            if (!CompareSection(out, a, ia, b, ib, components.Count(),
                                [&components](uint32_t i) { return DescribeComponent(*components[i]); }))
                return false;
        } else if (entry == lists + 2) {
            static const char* const kTitles[4] = {"Rigid bodies", "Phantoms", "Constraints", "Actions"};
            const PhysicsWorld* physics = world.GetPhysicsWorld();
            for (int section = 0; section < 4; ++section) {
                AppendRule(out, String(kTitles[section]));
                // Without a physics world local is 0, so CompareSection never calls the lambda
                // that uses the pointer, and the reports' entries show up as leftover.
                const uint32_t local = physics != nullptr ? physics->SyncObjectCount(section) : 0;
                if (!CompareSection(out, a, ia, b, ib, local,
                                    [physics, section](uint32_t i) { return physics->DescribeSyncObject(section, i); }))
                    return false;
            }
        } else if (entry == lists + 3) {
            // This entry and the two after it are a bare index in the reports, so the text can
            // show this machine's own value alone.
            out.AppendString(String::Format("\nWorld Time: %g", world.ElapsedTime()));
        } else if (entry == lists + 4) {
            out.AppendString(String::Format("\nSim world m_Rand: %u", world.Random().Peek()));
        } else if (entry == lists + 5) {
            out.AppendString(String::Format("\ng_SimRand: %u", simRandomWord));
        } else {
            return false;  // no such entry in a list of this world
        }
    }
    return true;
}

}  // namespace Yx
