// The platform client: whether the online platform is there, the user's
// identity and logged-on state, crash dumps, shut-down. The default client
// answers "unavailable": no user, no dump, and the front end hosts locally.
// A transport (loopback or LAN) comes as another implementation installed
// with Set.
//
// Main thread only, except WriteMiniDump (the crash filter's thread).
#pragma once
#include <cstdint>

namespace Yx {

class PlatformClient {
public:
    virtual ~PlatformClient() = default;

    // Starts the client; false when the platform is not available. The
    // answer is kept for IsAvailable.
    virtual bool Init() = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool IsLoggedOn() const = 0;
    // The platform user's id, 0 when there is none. A profile keeps it as
    // two 32-bit words (UserIdHigh, UserIdLow).
    virtual uint64_t UserId() const = 0;
    // Writes a crash dump for the exception code; does nothing without a
    // platform.
    virtual void WriteMiniDump(uint32_t exceptionCode, const void* exceptionInfo, uint32_t buildNumber) = 0;
    virtual void Shutdown() = 0;

    // The installed client; the unavailable one when none is. Never null.
    static PlatformClient& Get();
    // Installs a client (null puts the default back); returns the previous
    // one (null when it was the default). The caller owns both.
    static PlatformClient* Set(PlatformClient* client);
};

inline uint32_t UserIdHigh(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
inline uint32_t UserIdLow(uint64_t id) { return static_cast<uint32_t>(id); }

// The client with no platform behind it.
class UnavailablePlatformClient final : public PlatformClient {
public:
    bool Init() override { return false; }
    bool IsAvailable() const override { return false; }
    bool IsLoggedOn() const override { return false; }
    uint64_t UserId() const override { return 0; }
    void WriteMiniDump(uint32_t, const void*, uint32_t) override {}
    void Shutdown() override {}
};

}  // namespace Yx
