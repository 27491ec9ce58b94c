// Test doubles of the resource core: an in-memory container file, the read
// sink standing in for the I/O manager, and a fixture that starts and stops
// the instance manager around each test.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx::test {

// Entries {name, descriptor, bytes} in memory. Mounted, it registers every
// entry under its slot like a pack; unmounted, entry 0 as a single file.
class MemRsFile : public RsFile {
public:
    struct Entry {
        std::string name;
        const Rs_Descriptor* descriptor;
        std::string bytes;
    };

    MemRsFile(const char* path, std::vector<Entry> entries) : RsFile(path), m_entries(std::move(entries)) {}

    void RegisterNames() override {
        if (GetMountedSlot() < 0) {
            RsFile::RegisterNames();
            return;
        }
        for (uint32_t i = 0; i < m_entries.size(); ++i)
            Rs_InstanceMgr::Get()->RegisterName(m_entries[i].name.c_str(), *m_entries[i].descriptor,
                                                RsPackedLocation(uint32_t(GetMountedSlot()), i));
    }
    const char* GetName(uint32_t entry) const override {
        return entry < m_entries.size() ? m_entries[entry].name.c_str() : nullptr;
    }
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override {
        return entry < m_entries.size() ? m_entries[entry].descriptor : nullptr;
    }
    uint32_t GetEntryCount() const override { return uint32_t(m_entries.size()); }
    int GetDevice() const override { return 0; }
    File* AcquireDevice(uint32_t, int) override { return nullptr; }
    void ReleaseDevice(File*, int) override {}
    RsLocation GetLocation(uint32_t entry) override {
        RsLocation location;
        location.storedSize = int64_t(m_entries[entry].bytes.size());
        location.unpackedSize = location.storedSize;
        return location;
    }
    bool GetReadInfo(const void*, const Rs_Descriptor&, uint32_t entry, RsReadInfo& info, int64_t, int64_t, uint32_t,
                     String*) override {
        info.storedSize = info.unpackedSize = int64_t(m_entries[entry].bytes.size());
        return true;
    }
    bool Bind() override { return BindRows(); }

    // Builds entry's instance from its bytes, as the completion step does.
    bool Deliver(uint32_t entry) {
        MemFile data(m_entries[entry].bytes.data(), m_entries[entry].bytes.size(), false, false);
        Array<File*> files;
        files.PushBack(&data);
        return Construct(entry, *m_entries[entry].descriptor, nullptr, nullptr, files);
    }

    std::vector<Entry> m_entries;
};

// Records requests; delivers a row's bytes when it is waited for, or when
// the test says so. Rows whose file is not a MemRsFile fail.
class FakeReadSink : public RsReadSink {
public:
    void Submit(const RsReadRequest& request) override {
        OsLock hold(lock);
        submitted.push_back(request);
        queued[request.row] = request.priority;
    }
    bool RaisePriority(uint32_t row, int priority) override {
        OsLock hold(lock);
        auto it = queued.find(row);
        if (it == queued.end() || it->second >= priority)
            return false;
        it->second = priority;
        return true;
    }
    bool Cancel(uint32_t row) override {
        OsLock hold(lock);
        return queued.erase(row) != 0 && cancellable;
    }
    void WaitForRow(uint32_t row) override { Deliver(row); }

    void Deliver(uint32_t row) {
        RsReadRequest request;
        {
            OsLock hold(lock);
            auto it = queued.find(row);
            if (it == queued.end())
                return;
            queued.erase(it);
            for (const RsReadRequest& r : submitted)
                if (r.row == row)
                    request = r;
        }
        auto* file = dynamic_cast<MemRsFile*>(request.file);
        if (file == nullptr || !file->Deliver(row - file->FirstRow()))
            Rs_InstanceMgr::Get()->FailLoad(row);
    }

    OsCriticalSection lock;
    std::vector<RsReadRequest> submitted;
    std::map<uint32_t, int> queued;
    bool cancellable = false;
};

class RsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
        manager->SetReadSink(&sink);
    }
    void TearDown() override {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : files)
            delete file;
    }

    // A bound file, mounted or single-entry, with its names registered.
    MemRsFile* AddFile(const char* path, std::vector<MemRsFile::Entry> entries, bool mount = true) {
        auto* file = new MemRsFile(path, std::move(entries));
        files.push_back(file);
        if (!file->EnsureBound())
            return nullptr;
        if (mount && Rs_MountFile(file) < 0)
            return nullptr;
        OsLock hold(Rs_MountLock());
        file->RegisterNames();
        return file;
    }

    Rs_InstanceMgr* manager = nullptr;
    FakeReadSink sink;
    std::vector<RsFile*> files;
};

}  // namespace Yx::test
