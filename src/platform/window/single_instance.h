// The single-instance rule: an advisory lock on a file in the user's folder,
// held for the life of the process. The lock goes with the process however
// it ends, so a crashed instance never blocks the next one.
#pragma once

namespace Yx {

class SingleInstanceLock {
public:
    enum class Result {
        kAcquired,
        // Another process (or another lock object) holds it.
        kHeldElsewhere,
        // The file cannot be made; the caller decides whether to run anyway.
        kUnavailable,
    };

    SingleInstanceLock() = default;
    ~SingleInstanceLock() { Release(); }
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Locks "<folder>/<name>.lock" (a system path), making the folder and its
    // parents when missing. A held lock is released first.
    Result Acquire(const char* folder, const char* name);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace Yx
