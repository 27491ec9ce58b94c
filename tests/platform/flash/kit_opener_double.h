// A file opener for the Flash kit over files held in memory, which records
// every name it was asked for and the thread that asked.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/flash/kit_file.h"

namespace Yx::test {

// Reads a copy of the bytes it was made with.
class MemoryKitFile final : public flashkit::File {
public:
    explicit MemoryKitFile(std::string bytes) : m_bytes(std::move(bytes)) {}

    bool IsValid() const override { return true; }
    int64_t Tell64() override { return m_position; }
    int64_t Length64() override { return int64_t(m_bytes.size()); }
    int32_t Read(uint8_t* buffer, int32_t bytes) override {
        if (bytes < 0)
            return -1;
        const int64_t count = std::min<int64_t>(bytes, int64_t(m_bytes.size()) - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, size_t(count));
        m_position += count;
        return int32_t(count);
    }
    int64_t Seek64(int64_t offset, flashkit::SeekOrigin origin) override {
        const int64_t base = origin == flashkit::kSeekSet ? 0
                             : origin == flashkit::kSeekCurrent ? m_position
                                                                : int64_t(m_bytes.size());
        if (base + offset < 0 || base + offset > int64_t(m_bytes.size()))
            return -1;
        return m_position = base + offset;
    }

private:
    std::string m_bytes;
    int64_t m_position = 0;
};

class MemoryKitOpener final : public flashkit::FileOpener {
public:
    struct Open {
        std::string name;
        std::thread::id thread;
    };

    void Add(const std::string& name, std::string bytes) { m_files[name] = std::move(bytes); }

    flashkit::File* OpenFile(const char* name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opens.push_back({name, std::this_thread::get_id()});
        const auto found = m_files.find(name);
        return found == m_files.end() ? nullptr : new MemoryKitFile(found->second);
    }

    std::vector<Open> Opens() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens;
    }

private:
    std::map<std::string, std::string> m_files;
    mutable std::mutex m_mutex;
    std::vector<Open> m_opens;
};

}  // namespace Yx::test
