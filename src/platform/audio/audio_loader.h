// Loaders for non-blocking opens and group loads.
#pragma once
#include "platform/audio/audio_types.h"

namespace Yx {

class Thread;
class OsCriticalSection;
class OsSemaphore;

// Runs each job at once, on the submitting thread.
class AudioInlineLoader final : public AudioLoader {
public:
    void Submit(Job job, void* user) override { job(user); }
};

// Runs jobs in order on an engine thread of its own ("Audio loader").
// Destroying it runs the jobs still queued, then joins the thread.
class AudioThreadLoader final : public AudioLoader {
public:
    AudioThreadLoader();
    ~AudioThreadLoader() override;
    void Submit(Job job, void* user) override;

private:
    int32_t Main();
    struct Entry {
        Job job;
        void* user;
    };
    Thread* m_thread = nullptr;
    OsCriticalSection* m_lock = nullptr;
    OsSemaphore* m_wake = nullptr;
    AudioVector<Entry> m_queue;
    bool m_quit = false;
};

}  // namespace Yx
