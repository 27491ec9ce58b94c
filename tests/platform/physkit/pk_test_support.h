// Test doubles of the physics kit's engine-side interfaces and a fixture
// that starts the kit over them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/assert.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_heightfield_shape.h"
#include "platform/physkit/pk_thread_memory.h"
#include "platform/physkit/pk_world.h"

namespace Yx::test {

// The step of the tests' worlds: one tick, seconds.
constexpr float kDt = 1.0f / 30.0f;

// Counts every block, checks that frees match their allocations, and can be
// told to fail.
class CountingMemory : public PkMemoryInterface {
public:
    void* AllocateChunk(size_t bytes, uint32_t memClass) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_allocations;
        if (m_failAt >= 0 && m_allocations - 1 == m_failAt)
            return nullptr;
        void* block = std::aligned_alloc(kPkAlignment, (bytes + kPkAlignment - 1) & ~(kPkAlignment - 1));
        m_live[block] = {bytes, memClass};
        m_classes.insert(memClass);
        return block;
    }
    void FreeChunk(void* block, size_t bytes, uint32_t memClass) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_live.find(block);
        if (it == m_live.end() || it->second.bytes != bytes || it->second.memClass != memClass) {
            ++m_badFrees;
        } else {
            m_live.erase(it);
        }
        std::free(block);
    }

    // Allocation number index (0-based, counted from now on) fails.
    void FailAllocation(int index) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failAt = m_allocations + index;
    }
    void StopFailing() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failAt = -1;
    }
    int LiveBlocks() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(m_live.size());
    }
    int Allocations() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_allocations;
    }
    int BadFrees() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_badFrees;
    }
    // Bytes of the live blocks of one memory class.
    size_t LiveBytes(uint32_t memClass) const {
        std::lock_guard<std::mutex> lock(m_lock);
        size_t bytes = 0;
        for (const auto& [block, info] : m_live)
            bytes += info.memClass == memClass ? info.bytes : 0;
        return bytes;
    }
    std::set<uint32_t> Classes() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_classes;
    }

private:
    struct Block {
        size_t bytes;
        uint32_t memClass;
    };
    mutable std::mutex m_lock;
    std::map<void*, Block> m_live;
    std::set<uint32_t> m_classes;
    int m_allocations = 0;
    int m_badFrees = 0;
    int m_failAt = -1;
};

// Records every report; asserts go on to YX_ASSERT, as the engine's handler
// sends them, so AssertCapture sees them.
class RecordingErrorHandler : public PkErrorHandler {
public:
    struct Entry {
        PkReportKind kind;
        uint32_t id;
    };
    void OnReport(PkReportKind kind, uint32_t id, const char* text, const char* file, int line) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_entries.push_back({kind, id});
        }
        if (kind == PkReportKind::Assert && AssertFailed("physics kit assert", text, file, line))
            AssertStop();
    }
    int Count(uint32_t id) const {
        std::lock_guard<std::mutex> lock(m_lock);
        int n = 0;
        for (const Entry& e : m_entries)
            n += e.id == id;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_entries.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// Starts the kit over memory with a recording handler, which the kit holds.
inline RecordingErrorHandler* StartTestKit(CountingMemory& memory) {
    PkThreadMemory* main = PkThreadMemory::Create(memory);
    EXPECT_TRUE(PkBaseSystem::Start(&memory, main, nullptr, nullptr));
    main->RemoveReference();
    auto* reports = new RecordingErrorHandler();
    PkSetErrorHandler(reports);
    reports->RemoveReference();
    return reports;
}

// Stops the kit: every block must be back.
inline void StopTestKit(const CountingMemory& memory) {
    PkBaseSystem::Shutdown();
    EXPECT_EQ(memory.LiveBlocks(), 0);
    EXPECT_EQ(memory.BadFrees(), 0);
}

// The kit started over a CountingMemory with a recording handler around
// each test.
class PkKitTest : public testing::Test {
protected:
    void SetUp() override { reports = StartTestKit(memory); }
    void TearDown() override { StopTestKit(memory); }

    CountingMemory memory;
    RecordingErrorHandler* reports = nullptr;  // held by the kit
};

// Holds one reference and releases it at the end of the scope.
// A world with a broad-phase box 200 wide about the origin.
inline PkWorld* MakeTestWorld() {
    PkWorld::Settings settings;
    settings.broadPhaseBox = Box3(vec3(-100, -100, -100), vec3(100, 100, 100));
    return PkWorld::Create(settings);
}

template <typename T>
class Ref {
public:
    explicit Ref(T* object = nullptr) : m_object(object) {}
    ~Ref() { PkRelease(m_object); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

// A heightfield whose heights a test sets one by one.
class TestHeightField : public PkSampledHeightFieldShape {
public:
    explicit TestHeightField(const Settings& settings, bool* destroyed = nullptr)
        : PkSampledHeightFieldShape(settings),
          m_heights(static_cast<size_t>(settings.xResolution) * static_cast<size_t>(settings.zResolution), 0.0f),
          m_destroyed(destroyed) {}
    float HeightAtSample(int x, int z) const override { return m_heights[Index(x, z)]; }
    void SetHeight(int x, int z, float height) {
        m_heights[Index(x, z)] = height;
        HeightsChanged();
    }

private:
    ~TestHeightField() override {
        if (m_destroyed)
            *m_destroyed = true;
    }
    size_t Index(int x, int z) const { return static_cast<size_t>(z) * XResolution() + x; }
    std::vector<float> m_heights;
    bool* m_destroyed;
};

}  // namespace Yx::test
