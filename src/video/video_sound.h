// A video's sound track played through the audio layer: each instance that
// plays a track gets a user PCM stream of the track's rate, started on the
// layer's own bus outside the category tree, so ducking "music" and "FX"
// while a video plays never touches the video's sound. The codec's samples
// are scaled by its volume (of 32768) and queued; the layer's stream thread
// drains the queue and plays silence when it runs dry (a paused video).
//
// Ownership: the instance owns its sink; the stream outlives the sink until
// ReleaseRetiredVideoSounds gives it back to the layer.
// Threading: the sink is made and started on the thread that opens the
// video (the main thread or the start-up video thread), fed on the thread
// that decodes and may be deleted on the render thread; the layer is only
// called from the opening thread and from ReleaseRetiredVideoSounds, which
// runs on the main thread.
#pragma once
#include <cstdint>

#include "platform/video/video_codec.h"

namespace Yx {

// A sink over the running audio manager's layer; without one it plays
// nothing. For VideoCodecEnvironment::makeSink.
VideoSoundSink* MakeVideoAudioSink();

// Stops and releases the streams of sinks deleted since the last call.
// Main thread; also before the audio manager shuts down.
void ReleaseRetiredVideoSounds();

// Streams still held by the layer for video sinks (live and retired).
uint32_t VideoSoundStreamCount();

}  // namespace Yx
