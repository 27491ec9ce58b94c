// Phantoms' overlap lists kept up to date from the world's log of changed boxes.
#include <algorithm>
#include <cstring>

#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_world_internal.h"

namespace Yx {

void PkWorld::RefreshPhantoms() {
    if (m_batchDepth > 0 || m_refreshing) {
        // At the batch's end, or after the refresh a listener asked this one
        // from.
        m_refreshPending = true;
        return;
    }
    RefreshPhantomsNow();
}

void PkWorld::RefreshPhantomsNow() {
    if (m_refreshing) {
        m_refreshPending = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshPending = false;
        const uint64_t end = ChangeMark();
        if (m_phantomsMark < m_changeBase) {
            // Some changes are no longer kept: every phantom walks the tree,
            // in add order, which is handle-id order.
            for (int i = 0; i < m_phantoms.Size(); ++i)
                m_phantoms[i]->RefreshOverlaps();
        } else {
            PkArray<uint32_t>& touched = m_touchedPhantoms;
            GatherTouchedPhantoms(touched);
            for (int i = 0; i < touched.Size(); ++i) {
                // A listener may have taken a phantom out meanwhile.
                PkWorldObject* object = FindObject(touched[i]);
                PkPhantom* phantom = object != nullptr ? object->AsPhantom() : nullptr;
                if (phantom != nullptr)
                    phantom->RefreshTouched(m_touchStamp, end);
            }
            touched.Clear();
        }
        // Every phantom has what the changes before end did to its list; a
        // phantom's own refresh reads only the later ones.
        m_phantomsMark = std::max(m_phantomsMark, end);
    } while (m_refreshPending && m_batchDepth == 0);
    m_refreshing = false;
    if (m_phantomsMark <= m_changeBase)
        return;
    const int read = static_cast<int>(std::min<uint64_t>(m_phantomsMark - m_changeBase, m_changes.Size()));
    const int left = m_changes.Size() - read;
    if (left > 0)
        std::memmove(static_cast<void*>(m_changes.Data()), m_changes.Data() + read,
                     sizeof(Change) * static_cast<size_t>(left));
    m_changes.Resize(left);
    m_changeBase += static_cast<uint64_t>(read);
}

void PkWorld::GatherTouchedPhantoms(PkArray<uint32_t>& phantoms) {
    // A phantom is touched by a change whose region meets its tree leaf (its
    // own box, or wider); it hears which objects changed, or that it walks.
    if (++m_touchStamp == 0)
        m_touchStamp = 1;
    const uint32_t stamp = m_touchStamp;
    const int first = static_cast<int>(m_phantomsMark - m_changeBase);
    for (int c = first; c < m_changes.Size(); ++c) {
        const Change change = m_changes[c];
        const Box3& region = change.region;
        for (const btDbvt& tree : m_native->broadPhase.m_sets) {
            PkVisitTree(
                tree.m_root,
                [&](const btVector3& lo, const btVector3& hi) {
                    return BoxesOverlap(FromNative(lo), FromNative(hi), region);
                },
                [&](const btDbvtNode* leaf) {
                    PkPhantom* phantom = OwnerOf(static_cast<const btDbvtProxy*>(leaf->data))->AsPhantom();
                    if (phantom != nullptr && phantom->Touch(stamp, change.handleId) &&
                        !phantoms.Push(phantom->Collidable().HandleId()))
                        phantom->ForgetRefresh();
                });
        }
    }
    std::sort(phantoms.begin(), phantoms.end());
}

void PkWorld::NoteChange(const Box3& region, uint32_t handleId) {
    // Beyond this many, a phantom finds its list again faster than it reads
    // them, so the older ones go.
    constexpr int kKeptChanges = 4096;
    if (m_changes.Size() >= kKeptChanges)
        ForgetChanges();
    if (!m_changes.Push({region, handleId}))
        ForgetChanges();
}

void PkWorld::NoteMove(const Box3& before, const Box3& after, uint32_t handleId) {
    if (BoxesOverlap(before.min, before.max, after)) {
        NoteChange(Joined(before, after), handleId);
        return;
    }
    // Apart, two regions: the phantoms between them are not asked.
    NoteChange(before, handleId);
    NoteChange(after, handleId);
}

void PkWorld::ForgetChanges() {
    // A mark past every kept change, which no phantom holds yet.
    m_changeBase = ChangeMark() + 1;
    m_changes.Clear();
}

void PkWorld::NoteObjectChange(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    const SeenBoxes seen(*object.m_native->object);
    if (seen.placed)
        NoteChange(seen.Region(), object.m_collidable.m_handleId);
    else
        ForgetChanges();
    if (PkPhantom* phantom = object.AsPhantom())
        phantom->ForgetRefresh();
}

bool PkWorld::TouchedSince(uint64_t mark, const Box3& box, PkTouchedIds& touched) const {
    // Past this many, reading the changes costs about what the tree walk does.
    constexpr uint64_t kMostRead = 512;
    touched.Clear();
    const uint64_t end = ChangeMark();
    if (mark < m_changeBase || mark > end || end - mark > kMostRead || m_handlesWrapped)
        return false;
    for (int i = static_cast<int>(mark - m_changeBase); i < m_changes.Size(); ++i) {
        const Change& change = m_changes[i];
        if (!BoxesOverlap(change.region.min, change.region.max, box))
            continue;
        if (!touched.IsEmpty() && touched[touched.Size() - 1] == change.handleId)
            continue;
        if (change.handleId == 0 || touched.Size() >= PkTouchedIds::kInline)
            return false;
        touched.Push(change.handleId);
    }
    std::sort(touched.begin(), touched.end());
    touched.Truncate(static_cast<int>(std::unique(touched.begin(), touched.end()) - touched.begin()));
    return true;
}

bool PkWorld::OverlapEntry(const PkPhantom& phantom, const Box3& box, uint32_t handleId,
                           PkBroadPhaseEntry& entry) const {
    const PkWorldObject* object = FindObject(handleId);
    if (object == nullptr || object == &phantom)
        return false;
    // As the walk finds it: the tree leaf's box meets box (every node above
    // the leaf holds the leaf's box), then the filter, the smaller handle id
    // first.
    const auto* proxy = static_cast<const btDbvtProxy*>(object->m_native->object->getBroadphaseHandle());
    if (proxy == nullptr || proxy->leaf == nullptr ||
        !BoxesOverlap(FromNative(proxy->leaf->volume.Mins()), FromNative(proxy->leaf->volume.Maxs()), box))
        return false;
    const PkCollidable& self = phantom.Collidable();
    const PkCollidable& other = object->Collidable();
    const bool first = self.HandleId() < other.HandleId();
    if (m_filter && !m_filter->IsCollidablePairEnabled(first ? self : other, first ? other : self))
        return false;
    entry.box = Box3(FromNative(proxy->m_aabbMin), FromNative(proxy->m_aabbMax));
    entry.collidable = &other;
    return true;
}

}  // namespace Yx
