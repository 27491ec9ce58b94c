/*
 * Creates placed collision objects and keeps the kit's collidable (shape, transform, filter word)
 * in step with the library object behind m_native. Create checks its input, then hands an entity
 * to PkRigidBody::Create or constructs the object and calls BuildNative, which SetShape runs again
 * for each new shape. SetShape and SetTransform change both sides before they tell the world, if
 * there is one, to update the box. Properties sit in an array sorted by key, which FindProperty
 * searches for the methods that get, set, test and remove them.
 */
#include "platform/physkit/pk_world_object.h"

#include <algorithm>
#include <cstring>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native_object.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

namespace {

bool CheckShape(const PkShape* shape) {
    if (shape && shape->IsValid())
        return true;
    PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "world object over a %s shape", shape ? "invalid" : "null");
    return false;
}

}  // namespace

PkWorldObject* PkWorldObject::Create(PkBroadPhaseType type, PkShape* shape, const Transform& t, uint32_t filterInfo) {
    if (!CheckShape(shape))
        return nullptr;
    if (!PkIsFinite(t)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "world object with a non-finite transform");
        return nullptr;
    }
    if (type == PkBroadPhaseType::Entity) {
        // A fixed body, so that its contacts give events like any other
        // body's; friction and restitution are the library's object defaults.
        PkRigidBodyDesc desc;
        desc.shape = shape;
        desc.transform = t;
        desc.motionType = PkMotionType::Fixed;
        desc.mass = 0.0f;
        desc.localInertia = vec3();
        desc.restitution = 0.0f;
        desc.filterInfo = filterInfo;
        return PkRigidBody::Create(desc);
    }
    PkWorldObject* object = new PkWorldObject(type, shape, t, filterInfo);
    if (object && !object->BuildNative())
        PkRelease(object);
    return object;
}

// Runs once for a new object and again from SetShape: the native parts are made only the first
// time, while shape, transform and user pointer are set on every call.
bool PkWorldObject::BuildNative() {
    if (!m_native) {
        m_native = PkNativeNew<PkObjectNative>();
        if (!m_native)
            return false;
        m_native->object = PkNativeNew<btCollisionObject>();
        if (!m_native->object)
            return false;
        // Phantoms only overlap; fixed objects never move by themselves.
        int flags = btCollisionObject::CF_STATIC_OBJECT;
        if (m_collidable.m_type == PkBroadPhaseType::Phantom)
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        m_native->object->setCollisionFlags(flags);
    }
    // Pairs the world holds for this object go before the shape under them is rebuilt. A first
    // build from Create skips this, since m_world is still null.
    if (m_world)
        m_world->ForgetObjectPairs(*this);
    if (!m_native->shape.Build(*m_collidable.m_shape, m_native->centreOfMass))
        return false;
    btCollisionObject* object = m_native->object;
    object->setCollisionShape(m_native->shape.Root());
    object->setWorldTransform(m_native->ToLibrary(m_collidable.m_transform));
    // The interpolation transform is a second copy inside the library; it follows the world
    // transform so that the two don't disagree after a placement.
    object->setInterpolationWorldTransform(object->getWorldTransform());
    object->setUserPointer(this);
    return true;
}

void PkWorldObject::SetFilterInfo(uint32_t filterInfo) {
    // An unchanged word returns early, so the world logs no change and phantoms have nothing to
    // look at again.
    if (filterInfo == m_collidable.m_filterInfo)
        return;
    m_collidable.m_filterInfo = filterInfo;
    if (m_world)
        m_world->NoteObjectChange(*this);
}

Box3 PkWorldObject::BroadPhaseBox(float tolerance) const {
    return m_collidable.m_shape->GetBox(m_collidable.m_transform, tolerance);
}

// Copies one way, from library to collidable, and does not tell the world, unlike SetTransform.
void PkWorldObject::PullTransform() {
    m_collidable.m_transform = m_native->ToKit(m_native->object->getWorldTransform());
}

PkWorldObject::PkWorldObject(PkBroadPhaseType type, PkShape* shape, const Transform& t, uint32_t filterInfo) {
    m_collidable.m_type = type;
    m_collidable.m_shape = PkAddReference(shape);
    m_collidable.m_transform = t;
    m_collidable.m_filterInfo = filterInfo;
    m_collidable.m_owner = this;
}

PkWorldObject::~PkWorldObject() {
    if (m_native) {
        // The library object is reached through m_native, so it has to be deleted first.
        PkNativeDelete(m_native->object);
        PkNativeDelete(m_native);
    }
    PkRelease(m_collidable.m_shape);
}

// Gives the index of key, or -1 - (insertion index) when it is absent, so a miss is always
// negative, even at index 0. With keys 3, 7, 9: key 7 gives 1, key 5 gives -2, key 10 gives -4.
int PkWorldObject::FindProperty(uint32_t key) const {
    const Property* at = std::lower_bound(m_properties.begin(), m_properties.end(), key,
                                          [](const Property& p, uint32_t k) { return p.key < k; });
    const int index = static_cast<int>(at - m_properties.begin());
    return index < m_properties.Size() && m_properties[index].key == key ? index : -1 - index;
}

bool PkWorldObject::SetProperty(uint32_t key, uint64_t value) {
    const int index = FindProperty(key);
    if (index >= 0) {
        m_properties[index].value = value;
        return true;
    }
    // Undoes the encoding of a miss: -2 becomes index 1, which puts key 5 between 3 and 7 and
    // keeps the array sorted for the next search.
    return m_properties.Insert(-1 - index, {key, value});
}

uint64_t PkWorldObject::GetProperty(uint32_t key) const {
    const int index = FindProperty(key);
    // A stored 0 and a missing key look the same here; HasProperty tells them apart.
    return index >= 0 ? m_properties[index].value : 0;
}

bool PkWorldObject::HasProperty(uint32_t key) const { return FindProperty(key) >= 0; }

bool PkWorldObject::RemoveProperty(uint32_t key) {
    const int index = FindProperty(key);
    if (index < 0) {
        PK_REPORT(PkReportKind::Warning, kPkReportMissingProperty, "removing property %u, which %s does not have", key,
                  Name());
        return false;
    }
    m_properties.RemoveAt(index);
    return true;
}

const char* PkWorldObject::Name() const { return m_name.IsEmpty() ? "" : m_name.Data(); }

bool PkWorldObject::SetName(const char* name) {
    const int length = name ? static_cast<int>(std::strlen(name)) : 0;
    if (length == 0) {
        m_name.Release();
        return true;
    }
    // The terminator is stored too, so "box" takes 4 chars and Name can return the array as a C
    // string.
    return m_name.Assign(name, length + 1);
}

bool PkWorldObject::SetShape(PkShape* shape) {
    if (!CheckShape(shape))
        return false;
    PkShape* previous = m_collidable.m_shape;
    // The new reference is taken before the old one is released, so passing the current shape
    // again never drops its last reference.
    m_collidable.m_shape = PkAddReference(shape);
    if (!BuildNative()) {
        // The previous shape still has its reference at this point, so it can be put back and
        // built over again once the new one is given up.
        m_collidable.m_shape = previous;
        PkRelease(shape);
        BuildNative();
        return false;
    }
    PkRelease(previous);
    if (m_world)
        m_world->UpdateObjectBox(*this);
    return true;
}

bool PkWorldObject::SetTransform(const Transform& t) {
    if (!PkIsFinite(t)) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "non-finite transform refused for %s", Name());
        return false;
    }
    m_collidable.m_transform = t;
    btCollisionObject* object = m_native->object;
    object->setWorldTransform(m_native->ToLibrary(t));
    object->setInterpolationWorldTransform(object->getWorldTransform());
    if (m_world)
        m_world->UpdateObjectBox(*this);
    return true;
}

}  // namespace Yx
