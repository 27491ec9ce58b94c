// Listener interfaces of a kit world and of its rigid bodies. Listeners are
// not owned: whoever registers one removes it before it goes away.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkRigidBody;
class PkWorld;

// Once per step, after collision detection and before the solver.
class PkWorldPostCollideListener {
public:
    virtual void PostCollide(PkWorld& world) = 0;

protected:
    ~PkWorldPostCollideListener() = default;
};

// Once per step, after integration, once the step's collision events are
// built.
class PkWorldPostSimulationListener {
public:
    virtual void PostSimulation(PkWorld& world) = 0;

protected:
    ~PkWorldPostSimulationListener() = default;
};

// When the world's last reference goes, before any object leaves it.
class PkWorldDeletionListener {
public:
    virtual void WorldDeleted(PkWorld& world) = 0;

protected:
    ~PkWorldDeletionListener() = default;
};

// Bodies entering and leaving the world, and a body's own life: always on the
// world's thread; while the world is locked they come with the deferred
// operation that causes them. The defaults do nothing.
class PkEntityListener {
public:
    virtual void EntityAdded(PkRigidBody& body) {}
    virtual void EntityRemoved(PkRigidBody& body) {}
    virtual void EntityDeleted(PkRigidBody& body) {}
    virtual void EntityShapeSet(PkRigidBody& body) {}

protected:
    ~PkEntityListener() = default;
};

// An operation queued for the world's next safe point, with its argument.
class PkWorldCallback : public PkReferenced {
public:
    virtual void Run(PkWorld& world, uintptr_t argument) = 0;

protected:
    ~PkWorldCallback() override = default;
};

}  // namespace Yx
