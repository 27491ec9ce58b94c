// A file of any size whose byte at p is a function of p, optionally held at
// a gate while it reads, and an I/O queue the test serves by hand.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/os/os_sync.h"
#include "resources/files/file.h"
#include "video/bink_stream_cache.h"

namespace Yx::test {

inline uint8_t PatternByte(uint64_t p) { return uint8_t((p * 2654435761u) >> 13 ^ (p >> 32)); }

class PatternFile final : public File {
public:
    explicit PatternFile(uint64_t size) : File("pattern.bik"), m_size(size) {}
    int64_t Read(void* buffer, uint32_t count) override {
        ++reads;
        if (gated) {
            reading.Set();
            gate.Wait(-1);
        }
        if (failing) return kErrorFailed;
        uint64_t n = m_at < m_size ? std::min<uint64_t>(count, m_size - m_at) : 0;
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint64_t i = 0; i < n; ++i) out[i] = PatternByte(m_at + i);
        m_at += n;
        readsDone.fetch_add(1);
        if (finishedReads) finishedReads->fetch_add(1);
        return int64_t(n);
    }
    int64_t Write(const void*, uint32_t) override { return kErrorFailed; }
    int64_t Seek(int64_t offset, int origin) override {
        m_at = uint64_t(origin == kSeekBegin ? offset : origin == kSeekEnd ? int64_t(m_size) + offset : int64_t(m_at) + offset);
        return int64_t(m_at);
    }
    int64_t Tell() override { return int64_t(m_at); }
    int64_t GetSize() override { return int64_t(m_size); }
    bool SetSize(int64_t) override { return false; }
    bool Flush() override { return true; }

    std::atomic<int> reads{0};
    std::atomic<int> readsDone{0};
    std::atomic<bool> gated{false};
    std::atomic<bool> failing{false};
    // Counted at the end of every read; outlives the file.
    std::atomic<int>* finishedReads = nullptr;
    OsEvent reading{true, false};
    OsEvent gate{true, false};

private:
    uint64_t m_size;
    uint64_t m_at = 0;
};

// Requests wait until the test serves them; synchronous serves each as it
// is queued, as an idle I/O thread would before the reader waits.
class ManualQueue final : public VideoIoQueue {
public:
    ~ManualQueue() override {
        for (IOR_ExternalPause* request : m_requests) delete request;
    }
    bool Queue(IOR_ExternalPause* request) override {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            ++queued;
            if (refuse) return false;
            m_requests.push_back(request);
        }
        m_changed.notify_all();
        if (synchronous) ServeAll();
        return true;
    }
    bool Stopped() const override { return stopped.load(); }

    // Polls each queued request until it ends, then deletes it.
    void ServeAll() {
        while (IOR_ExternalPause* request = Take(false)) Serve(request);
    }
    static void Serve(IOR_ExternalPause* request) {
        while (request->Poll() != 0) {
        }
        delete request;
    }
    // The next request; when wait, blocks until one comes or the queue
    // shuts down (then null).
    IOR_ExternalPause* Take(bool wait) {
        std::unique_lock<std::mutex> hold(m_mutex);
        if (wait) m_changed.wait(hold, [&] { return !m_requests.empty() || shutDown; });
        if (m_requests.empty()) return nullptr;
        IOR_ExternalPause* request = m_requests.front();
        m_requests.pop_front();
        return request;
    }
    void ShutDown() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            shutDown = true;
        }
        m_changed.notify_all();
    }
    int Waiting() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return int(m_requests.size());
    }

    bool synchronous = false;
    bool refuse = false;
    bool shutDown = false;
    int queued = 0;
    std::atomic<bool> stopped{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<IOR_ExternalPause*> m_requests;
};

}  // namespace Yx::test
