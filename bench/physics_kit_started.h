// A benchmark scene's first member: the physics kit started before anything
// of the collision library is made. Starting installs the library's
// allocator, and a peer world built before it would free through it memory
// the default allocator gave.
#pragma once
#include "core/thread.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "platform/os/os_thread.h"

struct PhysicsKitStarted {
    PhysicsKitStarted() {
        Yx::SetMainThreadId(Yx::OsCurrentThreadId());
        Yx::StartPhysicsKit(false);
        Yx::PhysicsSystem::Init();
    }
};
