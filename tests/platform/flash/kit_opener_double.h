// A file opener for the Flash kit over files held in memory, which records
// every name it was asked for and the thread that asked. A file added again
// replaces the old one only for later opens' sake: add none while a load
// runs.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/flash/kit_file.h"

namespace Yx::test {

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
        return found == m_files.end() ? nullptr : new flashkit::MemoryFile(found->second.data(), found->second.size());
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
