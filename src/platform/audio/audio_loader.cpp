/*
 * Runs submitted jobs one after another on a dedicated thread. Submit appends under the lock and
 * then releases the semaphore; Main wakes, takes entries from the front until the queue is empty
 * and waits again.
 */
#include "platform/audio/audio_loader.h"

#include <new>

#include "core/thread.h"
#include "platform/os/os_sync.h"

namespace Yx {

AudioThreadLoader::AudioThreadLoader() {
    m_lock = AudioNew<OsCriticalSection>();
    m_wake = AudioNew<OsSemaphore>(0, 0x7FFFFFFF);
    // The lock and the semaphore must exist before the thread, since Main uses both.
    m_thread = new Thread(this, &AudioThreadLoader::Main, "Audio loader");
    if (m_thread) {
        m_thread->Resume();
    }
}

AudioThreadLoader::~AudioThreadLoader() {
    {
        OsLock lock(*m_lock);
        m_quit = true;
    }
    m_wake->Release();
    if (m_thread) {
        m_thread->WaitForExit(-1);
        delete m_thread;
    }
    // Jobs submitted after the thread left (or when it never started) still run.
    for (const Entry& entry : m_queue) {
        entry.job(entry.user);
    }
    AudioDelete(m_wake);
    AudioDelete(m_lock);
}

void AudioThreadLoader::Submit(Job job, void* user) {
    {
        OsLock lock(*m_lock);
        m_queue.push_back({job, user});
    }
    m_wake->Release();
}

int32_t AudioThreadLoader::Main() {
    for (;;) {
        m_wake->Wait();
        for (;;) {
            Entry entry;
            {
                OsLock lock(*m_lock);
                if (m_queue.empty()) {
                    // Quit counts only once the queue is empty, so earlier jobs still run.
                    if (m_quit) {
                        return 0;
                    }
                    break;
                }
                entry = m_queue.front();
                m_queue.erase(m_queue.begin());
            }
            // Runs outside the lock, so a job may itself call Submit.
            entry.job(entry.user);
        }
    }
}

}  // namespace Yx
