// SyncStateHash: the running hash of a world's lock-step state, as the tick
// checksum takes it (sim/lockstep/sync_checksums.h): 32-bit words in a fixed
// order, each value by its bits (a float's, never its text), so that
// padding, addresses and anything a machine chooses for itself never enter.
// Components add what of them the simulation decides
// (Component::HashSyncState); HashEntitySyncState and HashWorldSyncState
// walk the entities.
//
// A plain value; cheap enough for every tick: one multiply per word, the
// words dealt in turn to four lanes so that the multiplies need not wait for
// each other.
// Threading: the world's main thread.
#pragma once
#include <bit>
#include <cstdint>

#include "core/quat.h"
#include "core/vec3.h"

namespace Yx {

class Entity;
class Name;

class SyncStateHash {
public:
    static constexpr uint32_t kSeed = 0x811C9DC5u;

    explicit SyncStateHash(uint32_t seed = kSeed) : m_lanes{seed, seed + 1, seed + 2, seed + 3} {}

    void Word(uint32_t word) {
        uint32_t& lane = m_lanes[m_next];
        lane = (lane ^ word) * kPrime;
        m_next = (m_next + 1) & 3;
    }
    void Int(int32_t value) { Word(static_cast<uint32_t>(value)); }
    void Bool(bool value) { Word(value ? 1u : 0u); }
    void Float(float value) { Word(std::bit_cast<uint32_t>(value)); }
    void Double(double value) {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        Word(static_cast<uint32_t>(bits));
        Word(static_cast<uint32_t>(bits >> 32));
    }
    void Vec3(const vec3& v) {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    void Quat(const quat& q) {
        Float(q.x);
        Float(q.y);
        Float(q.z);
        Float(q.w);
    }
    // A name by its text's hash (the same in every process).
    void NameOf(const Name& name);
    // A text by its hash; null hashes as "". For resource references, whose
    // row numbers depend on the order a process met them in: their names.
    void Text(const char* text);

    // The lanes folded into one word.
    uint32_t Value() const {
        uint32_t hash = m_lanes[0];
        for (int i = 1; i < 4; ++i)
            hash = (hash ^ m_lanes[i]) * kPrime;
        return hash;
    }

private:
    static constexpr uint32_t kPrime = 0x01000193u;
    uint32_t m_lanes[4];
    uint32_t m_next = 0;
};

// One entity: its name, then each component in the entity's order: its
// type, its state and action in progress (as the sync trace names them)
// and what the component adds itself.
void HashEntitySyncState(const Entity& entity, SyncStateHash& hash);
// Every live entity of the handle table of a world (0..4) in handle order,
// each after its handle; answers the number of entities.
uint32_t HashWorldSyncState(uint32_t worldIndex, SyncStateHash& hash);

}  // namespace Yx
