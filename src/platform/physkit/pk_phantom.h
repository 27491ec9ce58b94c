// Phantoms: world objects that only overlap. Each keeps the list of world
// objects whose boxes overlap its own and which the filter allows, and tells
// its listeners when objects enter and leave it.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_world.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

class PkPhantom;
class PkRayHitCollector;
struct PkRayInput;

enum class PkPhantomType : uint8_t { Box = 0, SimpleShape = 1, CachingShape = 2 };

// Hears objects enter and leave a phantom's overlap list: at a phantom's
// move, an add, a removal or a filter update before that call returns (in a
// world batch, at the batch's end); in a step after integration, phantom by
// phantom in handle-id order, removals before additions, each in handle-id
// order. An object's removal is heard only after its addition was.
class PkPhantomOverlapListener {
public:
    virtual void CollidableAdded(PkPhantom& phantom, const PkCollidable& collidable) = 0;
    virtual void CollidableRemoved(PkPhantom& phantom, const PkCollidable& collidable) = 0;

protected:
    ~PkPhantomOverlapListener() = default;
};

class PkPhantomListener {
public:
    virtual void PhantomRemoved(PkPhantom& phantom) = 0;

protected:
    ~PkPhantomListener() = default;
};

class PkPhantom : public PkWorldObject {
public:
    PkPhantomType PhantomType() const { return m_phantomType; }
    PkPhantom* AsPhantom() override { return this; }

    // In handle-id order, with each object's box as of the last refresh.
    int OverlapCount() const { return m_overlaps.Size(); }
    const PkCollidable& Overlap(int i) const { return *m_overlaps[i].collidable; }
    const PkBroadPhaseEntry* Overlaps() const { return m_overlaps.Data(); }

    // Listeners are not owned; heard in registration order.
    void AddOverlapListener(PkPhantomOverlapListener* listener);
    void RemoveOverlapListener(PkPhantomOverlapListener* listener);
    void AddPhantomListener(PkPhantomListener* listener);
    void RemovePhantomListener(PkPhantomListener* listener);

    // Brings the overlap list up to date now and tells the listeners. The
    // tree is walked again only when this phantom's box or filter word
    // changed since the last refresh; changes the world noted within its box
    // are read object by object (a walk when they are many).
    void RefreshOverlaps();
    // The refreshes that looked at the list again (a walk, or the objects
    // whose changes touched it) since creation.
    uint32_t RefreshCount() const { return m_refreshCount; }

    // Inside the kit: the world's calls at a removal (everything leaves the
    // list) and at an object's removal (that object leaves).
    void ClearOverlaps();
    void DropOverlap(const PkCollidable& collidable);
    void NotifyRemoved();
    // The world's change mark the list is up to date with (0: none); the
    // world's refreshes together may have brought it further (PhantomsMark).
    uint64_t RefreshMark() const { return m_refreshMark; }
    // The next refresh walks the tree.
    void ForgetRefresh() { m_refreshMark = 0; }
    // The world's refresh together: a change of the object with handleId (0:
    // unknown) touched this phantom; true at its first touch of stamp.
    bool Touch(uint32_t stamp, uint32_t handleId);
    // Brings the list up to date from the touches of stamp, as of mark.
    void RefreshTouched(uint32_t stamp, uint64_t mark);

protected:
    PkPhantom(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo);
    ~PkPhantom() override;

private:
    // The objects a walk of the tree finds for box that the filter lets
    // this phantom overlap, in handle-id order.
    void FindOverlaps(const PkWorld& world, const Box3& box, PkBroadPhaseCandidates& out) const;
    // The list found again by a walk of the tree for box, as of mark.
    void Walk(PkWorld& world, const Box3& box, uint64_t mark);
    // The list brought up to date for the objects ids (sorted, each once)
    // alone, as of mark: the others' entries did not change.
    void Update(PkWorld& world, const Box3& box, uint64_t mark, const uint32_t* ids, int count);
    // The mark a refresh that started at mark and told the listeners leaves.
    void Settle(PkWorld& world, uint64_t mark, uint64_t changesBefore, uint32_t count, bool dropped, const Box3& box);
    // The index of the entry of handleId, or -1.
    int FindEntry(uint32_t handleId) const;

    PkPhantomType m_phantomType;
    PkArray<PkBroadPhaseEntry> m_overlaps;
    // The list is what a walk of the tree gives for m_refreshBox at this
    // mark of the world's changes.
    uint64_t m_refreshMark = 0;
    Box3 m_refreshBox;
    // Counts refreshes, so that one can tell a listener refreshed it again.
    uint32_t m_refreshCount = 0;
    // The world's refresh together: its stamp, and the objects whose changes
    // touched this phantom, or that it walks.
    uint32_t m_touchStamp = 0;
    bool m_touchWalk = false;
    PkTouchedIds m_touched;
    PkArray<PkPhantomOverlapListener*> m_overlapListeners;
    PkArray<PkPhantomListener*> m_phantomListeners;
};

// A phantom over a box in world axes.
class PkBoxPhantom final : public PkPhantom {
public:
    // Null (reported) for an empty or non-finite box.
    static PkBoxPhantom* Create(const Box3& box, uint32_t filterInfo);
    const Box3& GetBox() const { return m_box; }
    // Refused (reported) when empty or not finite; the overlap list follows.
    bool SetBox(const Box3& box);
    Box3 BroadPhaseBox(float tolerance) const override { return m_box; }
    bool HasQueryShape() const override { return false; }

    // A ray against the objects of the overlap list only. Reads only: safe
    // on any thread while nothing changes the world.
    void CastRay(const PkRayInput& ray, PkRayHitCollector& collector) const;

private:
    PkBoxPhantom(PkShape* shape, const Box3& box, uint32_t filterInfo);
    Box3 m_box;
};

// A phantom over a shape placed in the world.
class PkShapePhantom final : public PkPhantom {
public:
    // type is SimpleShape or CachingShape (which differ only in name here:
    // both refresh their lists from the broad phase). Null (reported) for a
    // bad shape or transform.
    static PkShapePhantom* Create(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo);

    // Moves the phantom; the overlap list follows at once.
    bool SetTransform(const Transform& t);
    // Moves the phantom; tolerance widens its box, so that later moves
    // within it leave the overlap list alone.
    bool SetPosition(const vec3& position, float tolerance);
    vec3 Position() const { return Collidable().GetTransform().position; }
    Box3 BroadPhaseBox(float tolerance) const override;

    // Inside the kit: grows the box to cover box (a cast's sweep) until the
    // next move.
    void CoverBox(const Box3& box);

private:
    PkShapePhantom(PkPhantomType type, PkShape* shape, const Transform& t, uint32_t filterInfo);
    Box3 m_widened;  // empty unless a position tolerance or a sweep is in force
    bool m_hasWidened = false;
};

}  // namespace Yx
