// Test doubles of the resource core: an in-memory container file and a
// fixture that starts and stops the instance manager around each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "support/fixtures/mem_rs_file.h"

namespace Yx::test {

class RsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
    }
    void TearDown() override {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : files)
            delete file;
    }

    // A bound file, mounted or single-entry, with its names registered.
    MemRsFile* AddFile(const char* path, std::vector<MemRsFile::Entry> entries, bool mount = true) {
        return AddMemRsFile(files, path, std::move(entries), mount);
    }

    // Without I/O threads reads stay queued until served here (or by a
    // thread that waits for one).
    void Deliver() {
        manager->Io()->ServeAllQueued();
        manager->ProcessCompletions(false, 0xFFFFFFFFu, -1);
    }
    uint64_t Reads() { return manager->Io()->SubmittedCount(); }
    int64_t QueuedPriority(uint32_t row) { return manager->Io()->QueuedPriority(row); }

    Rs_InstanceMgr* manager = nullptr;
    std::vector<RsFile*> files;
};

}  // namespace Yx::test
