#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/device/shader_id.h"

namespace Yx {
namespace {

// Loading threads and the render thread intern at once: each name gets one
// record, and the ids handed out are exactly 242 onwards.
TEST(ShaderIdConcurrency, ThreadsInterningTheSameNamesShareRecords) {
    ShaderId::RegisterBuiltIns();
    constexpr int kNames = 200;
    constexpr int kThreads = 4;
    std::vector<const ShaderId*> seen[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kNames; ++i) {
                // Each thread walks the names in its own order.
                const int n = (i * (2 * t + 1)) % kNames;
                seen[t].push_back(ShaderId::Intern(("Concurrent" + std::to_string(n)).c_str()));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> ids;
    for (int i = 0; i < kNames; ++i) {
        const ShaderId* record = ShaderId::Intern(("Concurrent" + std::to_string(i)).c_str());
        ids.insert(record->id);
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kNames; ++i) {
            const int n = (i * (2 * t + 1)) % kNames;
            EXPECT_EQ(seen[t][i], ShaderId::Intern(("Concurrent" + std::to_string(n)).c_str()));
        }
    }
    EXPECT_EQ(ids.size(), size_t(kNames));
    EXPECT_EQ(*ids.begin(), 242u);
    EXPECT_EQ(*ids.rbegin(), 242u + kNames - 1);
    ShaderId::ReleaseAll();
}

}  // namespace
}  // namespace Yx
