// Result codes, containers and settings shared by the audio layer.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "core/memory_tag.h"

namespace Yx {

// 0 is success; 58 is the one code callers test by value (the output could
// not create its buffer, answered by Init while the speaker mode is wider
// than stereo). The others are this layer's own.
enum AudioResult : int32_t {
    kAudioOk = 0,
    kAudioErrInvalidArgument = 1,  // non-finite value, null out pointer, bad mode
    kAudioErrInvalidHandle = 2,    // stale channel id, released object
    kAudioErrIndex = 3,            // an index outside its table
    kAudioErrFileNotFound = 4,
    kAudioErrFormat = 5,  // a file that is truncated, hostile or of an unknown version
    kAudioErrKey = 6,     // a file opened with another key
    kAudioErrNotReady = 7,
    kAudioErrNoDriver = 8,
    kAudioErrOutputInit = 9,
    kAudioErrMemory = 10,
    kAudioErrMaxPlaybacks = 11,
    kAudioErrUninitialized = 12,
    kAudioErrBusy = 13,     // data still in use by a playing instance
    kAudioErrNoSound = 14,  // a programmer event started without a sound
    kAudioErrOutputCreateBuffer = 58,
    kAudioErrNotFound = 66,  // a name no loaded table lists
};

const char* AudioResultText(AudioResult result);

// Output format of the mixer: float32 at 48000 Hz, stereo unless the
// speaker mode is 5.1 (6 channels) or 7.1 (8 channels).
inline constexpr int kAudioOutputRate = 48000;
inline constexpr int kAudioOutputChannels = 2;
inline constexpr int kAudioMaxOutputChannels = 8;
inline constexpr int kAudioMinBlockFrames = 256;
inline constexpr int kAudioMaxBlockFrames = 1024;

// Every allocation of the layer is counted under the "Sound" tag, whose
// current bytes are the sound memory budget.
template <class T>
struct SoundAllocator {
    using value_type = T;
    SoundAllocator() = default;
    template <class U>
    SoundAllocator(const SoundAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = Memory::New(n * sizeof(T), kMEMTAG_Sound);
        if (!block) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { Memory::Free(block); }
    template <class U>
    bool operator==(const SoundAllocator<U>&) const {
        return true;
    }
};
template <class T>
using AudioVector = std::vector<T, SoundAllocator<T>>;
using AudioString = std::basic_string<char, std::char_traits<char>, SoundAllocator<char>>;
using AudioBytes = AudioVector<uint8_t>;

// Objects of the layer live under the "Sound" tag too. Null when memory runs out.
template <class T, class... Args>
T* AudioNew(Args&&... args) {
    void* block = Memory::New(sizeof(T), kMEMTAG_Sound);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
template <class T>
void AudioDelete(T* object) {
    if (object) {
        object->~T();
        Memory::Free(object);
    }
}

// Reads a whole file for the layer. The creator injects one: the engine's
// file layer (data path policy, case-insensitive names, '\' as separator)
// in the game, memory in tests. Called on the main thread and the loader.
class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;
    // False when the file does not exist or cannot be read.
    virtual bool ReadFile(const char* path, AudioBytes& out) = 0;
    // Whether path exists; readers that can tell without reading override.
    virtual bool FileExists(const char* path) {
        AudioBytes bytes;
        return ReadFile(path, bytes);
    }
};

// Runs work off the caller's path: the loader of non-blocking opens and
// group loads. Inline runs at once; tests use a manual one.
class AudioLoader {
public:
    using Job = void (*)(void* user);
    virtual ~AudioLoader() = default;
    // Any thread. The job runs exactly once, before the loader is destroyed.
    virtual void Submit(Job job, void* user) = 0;
};

// The life of a job handed to a loader. An object released while its job
// still waits is left to the job, which frees it instead of loading.
enum : int32_t {
    kAudioJobNone = 0,
    kAudioJobPending = 1,
    kAudioJobRunning = 2,
    kAudioJobDone = 3,
    kAudioJobCancelled = 4,
};
// Job side: true when the job may run (it is then Running); false when the
// owner cancelled it.
inline bool AudioJobBegin(std::atomic<int32_t>& job) {
    int32_t expected = kAudioJobPending;
    return job.compare_exchange_strong(expected, kAudioJobRunning, std::memory_order_acq_rel);
}
inline void AudioJobEnd(std::atomic<int32_t>& job) { job.store(kAudioJobDone, std::memory_order_release); }
// Owner side, when releasing: true when the owner frees the object now
// (after a running job finished); false when the waiting job will.
inline bool AudioJobCancel(std::atomic<int32_t>& job) {
    int32_t expected = kAudioJobPending;
    if (job.compare_exchange_strong(expected, kAudioJobCancelled, std::memory_order_acq_rel)) {
        return false;
    }
    while (job.load(std::memory_order_acquire) == kAudioJobRunning) {
        std::this_thread::yield();  // a load in progress ends within one file read
    }
    return true;
}

// A monotonic millisecond counter; callers compare with unsigned
// subtraction, so wrapping is harmless.
struct AudioClock {
    uint32_t (*milliseconds)(void* user) = nullptr;
    void* user = nullptr;
};

enum class AudioOutputKind : int32_t { Null = 0, Offline = 1, Sdl = 2 };

enum AudioSpeakerMode : int32_t {
    kAudioSpeakerRaw = 0,
    kAudioSpeakerMono = 1,
    kAudioSpeakerStereo = 2,
    kAudioSpeakerQuad = 3,
    kAudioSpeakerSurround = 4,
    kAudioSpeaker5Point1 = 5,
    kAudioSpeaker7Point1 = 6,
};

// Failure injection for the start-up paths of tests.
struct AudioFailures {
    bool noDriver = false;             // the driver count reads 0
    bool bufferFailsWhenWide = false;  // Init answers 58 while the mode is wider than stereo
    bool projectLoadFails = false;
    bool openFails = false;
    bool bufferFailsOnDevice = false;                   // Init answers 58 on any output but the null one
    bool deviceStops = false;                           // the SDL output's device reads stopped once opened
    const char* driverName = nullptr;                   // the name driver 0 reports (null: the output's own)
    AudioSpeakerMode driverMode = kAudioSpeakerStereo;  // the control-panel mode driver 0 reports
};

struct AudioSettings {
    AudioOutputKind output = AudioOutputKind::Null;
    int32_t virtualChannels = 256;       // the voice limit
    int32_t maxInputChannels = 8;        // source channels a sound may have
    int32_t soundMemoryMB = 64;          // budget of the "Sound" tag
    int32_t dspBufferFrames = 512;       // the output block, 256..1024
    uint32_t streamBufferBytes = 16384;  // streaming read size
    uint32_t seed = 1;                   // the layer's own generator (wave selection)
    AudioFileReader* reader = nullptr;   // required for file loads
    AudioLoader* loader = nullptr;       // null: a loader thread of the layer
    AudioClock clock;                    // SDL output only; null: the system timer
    AudioFailures failures;
};

}  // namespace Yx
