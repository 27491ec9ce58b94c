// AutoSwap: while the start-up videos play, a thread that takes the graphics
// device and gives it back every period, so that loads completing on the
// main thread find it free and device-bound work keeps moving. It makes
// itself the owner of the device-bound resource types while it holds the
// device, and gives that binding back when it stops, so that completions
// bound to the device's owner do not wait for a thread that has gone.
//
// Created and stopped by one thread (the video thread); the body runs on its
// own thread until Stop or a quit request.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/thread.h"

namespace Yx {

class AutoSwap {
public:
    // What one cycle does. Null members do nothing (quitting: never).
    struct Hooks {
        void (*acquireDevice)(void* user) = nullptr;
        void (*releaseDevice)(void* user) = nullptr;
        // Whether the device-bound types are bound to the calling thread.
        bool (*boundToThisThread)(void* user) = nullptr;
        // Binds them to the calling thread / gives them back to the device's
        // owner.
        void (*bindToThisThread)(void* user) = nullptr;
        void (*unbind)(void* user) = nullptr;
        // Waits one period and runs the message pump.
        void (*waitPeriod)(void* user) = nullptr;
        bool (*quitting)(void* user) = nullptr;
        void* user = nullptr;
    };

    // Starts the thread at once. A thread the system refuses leaves IsRunning
    // false; Stop then does nothing.
    explicit AutoSwap(const Hooks& hooks);
    // Stops the thread and waits for it.
    ~AutoSwap();
    AutoSwap(const AutoSwap&) = delete;
    AutoSwap& operator=(const AutoSwap&) = delete;

    // Sets the stop flag and waits without limit for the thread to end.
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }
    uint32_t Cycles() const { return m_cycles.load(std::memory_order_relaxed); }

    // The game's hooks: the graphics device's ownership, the texture and
    // mesh types bound to the thread while it runs (their earlier binding
    // restored at its end), a 16 ms period with the message pump, the
    // application's quit flag.
    static Hooks GameHooks();

private:
    int32_t Body();

    Hooks m_hooks;
    Thread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_cycles{0};
};

}  // namespace Yx
