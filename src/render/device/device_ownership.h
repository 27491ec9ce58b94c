// The graphics device's hand-over between threads. The render thread owns
// the device while it runs; any other thread that must use it (a message box,
// the loading screen, a resize, a wait that services the device) borrows it:
// it asks, the render thread grants at its next safe point and stands aside
// until the borrower gives it back. Borrowing is re-entrant per thread, and
// only one thread borrows at a time. With no render thread running, borrowing
// only orders the borrowers among themselves.
//
// Threading: every member may be called from any thread. Acquire blocks
// until granted, so the owner must reach ServiceRequests (or Stop) while
// others wait; the owner's own Acquire is a no-op.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/os/os_thread.h"

namespace Yx {

// The stack of a thread made to use the device (the render thread, the video
// and loading-screen threads, the start-up swapper): drivers run on the
// caller's stack, and a software rasteriser compiling a shader on first use
// recurses far deeper than an engine thread's default allows.
inline constexpr size_t kDeviceThreadStackSize = size_t(8) << 20;

class DeviceOwnership {
public:
    // The calling thread becomes the owner (the render thread, at its start).
    // False when another thread owns the device already.
    bool BeginOwner();
    // The owner gives up ownership (at its end); waiting borrowers go on.
    void EndOwner();

    // Borrows the device for the calling thread, waiting for the grant.
    void Acquire();
    // Gives back one level; the last level returns the device to the owner.
    // A thread that holds nothing gets a logged error and nothing changes.
    void Release();
    // Gives back every level the calling thread holds (a thread that took the
    // device for good at shut-down hands it to the stopping owner). Answers
    // the levels given back.
    int ReleaseAll();

    // The owner's safe point: when borrowers wait, grants the device and
    // waits until every one of them has given it back. Answers whether it
    // stood aside. Called by the owner only.
    bool ServiceRequests();
    // Whether a borrower waits (for an owner that polls).
    bool HasRequests() const;
    // Called (outside the lock, on the borrower's thread) when a borrower
    // starts to wait, so that an owner asleep on its own event wakes up.
    // Answers the previous waker.
    using Waker = void (*)(void* context);
    struct RequestWaker {
        Waker wake = nullptr;
        void* context = nullptr;
    };
    RequestWaker SetRequestWaker(const RequestWaker& waker);

    // Called (outside the lock) on the thread that receives the device: a
    // borrower when its first level is granted, the owner when it gets the
    // device back in ServiceRequests. The graphics manager attaches its
    // device there. Answers the previous hook.
    RequestWaker SetHandOverHook(const RequestWaker& hook);
    // Called on a borrower's thread when its outermost borrow ends while an
    // owner waits to take the device back, before the owner may: the
    // graphics manager detaches its device there, since a context current
    // on two threads is refused (EGL) or breaks (GLX). Answers the previous
    // hook.
    RequestWaker SetLetGoHook(const RequestWaker& hook);

    bool HasOwner() const;
    OsThreadId Owner() const;
    // The borrowing thread (0 when none) and its depth.
    OsThreadId Holder() const;
    int Depth() const;
    // The calling thread may use the device now: it owns it and has not lent
    // it, or it borrows it.
    bool IsUsableByCurrentThread() const;

private:
    // The holder's last level ends: the device goes to the next borrower or
    // back to the owner.
    void GiveBack();

    mutable std::mutex m_mutex;
    // Borrowers wait for a grant here; the owner waits here for the return.
    std::condition_variable m_granted;
    std::condition_variable m_returned;
    OsThreadId m_owner = 0;
    OsThreadId m_holder = 0;
    int m_depth = 0;
    int m_waiting = 0;
    // The owner stands aside inside ServiceRequests.
    bool m_lent = false;
    RequestWaker m_waker;
    RequestWaker m_handOver;
    RequestWaker m_letGo;
};

// The process's device.
DeviceOwnership& GraphicsDeviceOwnership();
// Acquire and Release of the process's device, as plain functions for the
// hooks of lower libraries (message boxes, the resource system's waits).
void AcquireGraphicsDevice();
void ReleaseGraphicsDevice();

// Borrows the process's device for a scope.
class DeviceBorrow {
public:
    explicit DeviceBorrow(DeviceOwnership& ownership = GraphicsDeviceOwnership()) : m_ownership(ownership) {
        m_ownership.Acquire();
    }
    ~DeviceBorrow() { m_ownership.Release(); }
    DeviceBorrow(const DeviceBorrow&) = delete;
    DeviceBorrow& operator=(const DeviceBorrow&) = delete;

private:
    DeviceOwnership& m_ownership;
};

}  // namespace Yx
