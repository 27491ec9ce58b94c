// videoenc: writes a VIDF clip from a text recipe, or decodes a clip into
// PNG frames and one WAV file per sound track, to look at and listen to.
//
//   videoenc <recipe> <output clip>
//   videoenc --decode <clip> <output folder>
//   videoenc --import <video.y4m> [<mono sound.wav>...] <output clip>
//
// The import takes YUV4MPEG2 video (4:2:0 or mono) and one sound track per
// WAV file (mono), so footage converted by any outside tool comes in.
//
// A recipe, one setting a line ('#' starts a comment):
//   size <width> <height>      even, 16 to 4096
//   rate <numerator> <divisor> frames per second as a fraction
//   frames <count>
//   grayscale | alpha | difference
//   tone <hz> <sample rate> <amplitude 0..1>   one sound track each
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/audio_wav.h"
#include "platform/gfx/png_writer.h"
#include "platform/video/video_codec.h"
#include "video_writer.h"
#include "y4m_reader.h"

using namespace Yx;

namespace {

// Returns the exit status, so a caller can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "videoenc: %s\n", message.c_str());
    return 1;
}

// Writes bytes to path, making its folder; false, said, when it cannot.
bool WriteOutput(const std::vector<uint8_t>& bytes, const char* path) {
    std::error_code made;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and needs no folder. A folder that cannot be made shows
    // up as a failed fopen below.
    if (!parent.empty()) std::filesystem::create_directories(parent, made);
    FILE* f = std::fopen(path, "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here; that counts as
    // a failed write too.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) Fail(std::string(path) + ": cannot be written");
    return ok;
}

// One per tone line, at the same index as its entry in header.tracks, which holds the sample rate.
struct Tone {
    double hz = 0, amplitude = 0;
};

// Fills the outputs line by line: a repeated size, rate or frames line replaces the earlier one,
// flags add up, and each tone line adds a track. Size and rate are only parsed here; Encode has
// their limits checked through ClipHeaderRefusal.
bool ReadRecipe(const char* path, VideoHeader& header, uint32_t& frames, std::vector<Tone>& tones,
                videoenc::ClipOptions& options, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string(path) + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    frames = 0;
    while (std::getline(in, line)) {
        ++number;
        // The comment is cut before the words are split, so a line holding nothing else is skipped
        // below, though it still counts in the line number.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        const std::string where = std::string(path) + ":" + std::to_string(number) + ": ";
        bool ok = true;
        if (key == "size") {
            ok = bool(words >> header.width >> header.height);
        } else if (key == "rate") {
            ok = bool(words >> header.fpsNumerator >> header.fpsDivisor);
        } else if (key == "frames") {
            ok = bool(words >> frames) && frames > 0 && frames <= 100000;
        } else if (key == "grayscale") {
            header.flags |= kVideoFlagGrayscale;
        } else if (key == "alpha") {
            header.flags |= kVideoFlagAlpha;
        } else if (key == "difference") {
            options.difference = true;
        } else if (key == "tone") {
            Tone tone;
            VideoTrackInfo track;
            ok = bool(words >> tone.hz >> track.rate >> tone.amplitude) && tone.amplitude >= 0 && tone.amplitude <= 1;
            // Tone and track are pushed together even when the line is bad; the indexes stay
            // paired, and the check below refuses the recipe anyway.
            tones.push_back(tone);
            header.tracks.push_back(track);
        } else {
            error = where + "unknown key " + key;
            return false;
        }
        std::string extra;
        // A leftover word is refused as well, so "grayscale yes" is an error and not silently
        // accepted.
        if (!ok || words >> extra) {
            error = where + "expected " + key + (key == "size"     ? " <width> <height>"
                                                 : key == "rate"   ? " <numerator> <divisor>"
                                                 : key == "frames" ? " <count 1..100000>"
                                                 : key == "tone"   ? " <hz> <sample rate> <amplitude 0..1>"
                                                                   : "");
            return false;
        }
    }
    // A frames line of 0 is refused above, so 0 here means the recipe has no frames line.
    if (frames == 0) {
        error = std::string(path) + ": no frames";
        return false;
    }
    return true;
}

// Makes all frames in memory before WriteClip runs, so memory use grows with the frame count times
// the picture size.
int Encode(const char* recipe, const char* output) {
    VideoHeader header;
    uint32_t count = 0;
    std::vector<Tone> tones;
    videoenc::ClipOptions options;
    std::string error;
    if (!ReadRecipe(recipe, header, count, tones, options, error)) return Fail(error);
    // The limits are the reader's: check them before making any frame.
    if (const char* why = videoenc::ClipHeaderRefusal(header)) return Fail(std::string(recipe) + ": " + why);
    std::vector<videoenc::ClipFrame> frames;
    for (uint32_t n = 0; n < count; ++n) {
        videoenc::ClipFrame frame = videoenc::SyntheticFrame(header, n);
        // Sound lists are added in track order, because WriteClip matches them to header.tracks by
        // position.
        for (size_t t = 0; t < tones.size(); ++t)
            frame.sound.push_back(videoenc::SyntheticTone(header, uint32_t(t), n, tones[t].hz, tones[t].amplitude));
        frames.push_back(std::move(frame));
    }
    return WriteOutput(videoenc::WriteClip(header, frames, options), output) ? 0 : 1;
}

// An empty file counts as read and gives no bytes; judging the content is left to the caller's
// parser.
bool ReadWhole(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// inputs[0] is the video and the rest are WAV files. The first pass over the WAV files checks them
// and adds their tracks, since the header must be complete before ClipHeaderRefusal judges it; the
// second cuts their samples into frames. Each pass holds one WAV file at a time.
int Import(int count, char** inputs, const char* output) {
    const char* video = inputs[0];
    std::vector<uint8_t> bytes;
    if (!ReadWhole(video, bytes)) return Fail(std::string(video) + ": cannot be read");
    videoenc::Y4mVideo y4m;
    std::string problem;
    if (!videoenc::ReadY4m(bytes.data(), bytes.size(), y4m, problem)) return Fail(std::string(video) + ": " + problem);
    VideoHeader& header = y4m.header;
    std::vector<videoenc::ClipFrame>& frames = y4m.frames;
    for (int i = 1; i < count; ++i) {
        std::vector<uint8_t> wavBytes;
        AudioWavData wav;
        if (!ReadWhole(inputs[i], wavBytes)) return Fail(std::string(inputs[i]) + ": cannot be read");
        if (ReadAudioWav(wavBytes.data(), wavBytes.size(), inputs[i], wav) != kAudioOk)
            return Fail(std::string(inputs[i]) + ": not a WAV file this tool reads");
        if (wav.channels != 1) return Fail(std::string(inputs[i]) + ": sound tracks must be mono");
        // Tracks are added in argument order, the same order in which the second pass appends
        // samples to each frame.
        header.tracks.push_back({wav.rate, 1, kVideoSoundPcm16});
    }
    if (const char* why = videoenc::ClipHeaderRefusal(header)) return Fail(std::string(video) + ": " + why);
    // Each frame carries the samples of its own time.
    for (int i = 1; i < count; ++i) {
        std::vector<uint8_t> wavBytes;
        AudioWavData wav;
        ReadWhole(inputs[i], wavBytes);
        ReadAudioWav(wavBytes.data(), wavBytes.size(), inputs[i], wav);
        const uint64_t rate = wav.rate;
        for (uint64_t n = 0; n < frames.size(); ++n) {
            // Gives the first sample of frame f, held to the sound's length. At 48000 Hz and 25
            // frames a second, frame 1 covers samples 1920 to 3839; a WAV file of 3000 samples
            // gives it 1080 and later frames none. Sound beyond the last frame is left out.
            auto sampleAt = [&](uint64_t f) {
                return std::min<uint64_t>(f * rate * header.fpsDivisor / header.fpsNumerator, wav.samples.size());
            };
            std::vector<int16_t> samples;
            for (uint64_t k = sampleAt(n); k < sampleAt(n + 1); ++k)
                samples.push_back(int16_t(std::lround(std::clamp(wav.samples[k], -1.0f, 1.0f) * 32767.0f)));
            frames[n].sound.push_back(std::move(samples));
        }
    }
    // The true sets ClipOptions::difference, so imported clips are coded as differences where
    // plane sizes match.
    if (!WriteOutput(videoenc::WriteClip(header, frames, {true}), output)) return 1;
    std::printf("%s: %zu frames of %ux%u, %zu sound tracks\n", output, frames.size(), header.width, header.height,
                header.tracks.size());
    return 0;
}

// Receives decoded sound during Decode and joins it into one growing list per track, written out
// after the last frame. Dividing by 32768 maps -32768 to exactly -1 and keeps the top value just
// below 1.
class Collector final : public VideoSoundSink {
public:
    void Submit(uint32_t track, const int16_t* samples, size_t count, uint32_t rate, int32_t) override {
        // Both lists grow together so that one track number indexes either. A lower track that has
        // sent nothing stays empty with rate 0.
        if (tracks.size() <= track) tracks.resize(track + 1), rates.resize(track + 1);
        rates[track] = rate;
        for (size_t i = 0; i < count; ++i) tracks[track].push_back(float(samples[i]) / 32768.0f);
    }
    std::vector<std::vector<float>> tracks;
    std::vector<uint32_t> rates;
};

// Time stands still: the decode runs as fast as it can, skipping nothing.
class StillClock final : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return 0; }
};

// Adding 0.5 before the cut rounds to nearest, so 254.7 gives 255. The bounds are tested first
// because converting a double outside the byte range is undefined.
uint8_t Clamp(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// The order matters: the codec is opened, its buffer sizes are asked for, the planes are allocated
// and registered, and only then are frames decoded. Pictures are written frame by frame, while
// sound gathers in the sink until the end.
int Decode(const char* input, const char* folder) {
    std::ifstream in(input, std::ios::binary);
    if (!in) return Fail(std::string(input) + ": cannot be read");
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    Collector sink;
    StillClock clock;
    VideoCodecOptions options;
    std::vector<uint32_t> all;
    // Every possible track number is asked for, whether or not the clip has that many tracks.
    for (uint32_t t = 0; t < kVideoMaxTracks; ++t) all.push_back(t);
    // options holds bare pointers to all, sink and clock; they are declared before the codec and
    // so outlive it.
    options.tracks = all.data();
    options.trackCount = uint32_t(all.size());
    options.sink = &sink;
    options.clock = &clock;
    std::unique_ptr<VideoCodec> codec = OpenVideoCodec(bytes.data(), bytes.size(), options, input);
    if (!codec) return Fail(std::string(input) + ": not a clip this tool reads");
    VideoFrameBuffers buffers;
    codec->GetFrameBuffersInfo(buffers);
    const uint32_t w = buffers.lumaWidth, h = buffers.lumaHeight, cw = buffers.chromaWidth;
    // Owns the memory of both buffer sets. The codec is given pointers into these vectors, so they
    // must not be resized once registered.
    std::vector<uint8_t> store[2][4];
    for (int s = 0; s < 2; ++s) {
        VideoPlane* planes[4] = {&buffers.sets[s].y, &buffers.sets[s].cr, &buffers.sets[s].cb, &buffers.sets[s].a};
        for (int p = 0; p < 4; ++p) {
            const bool chroma = p == 1 || p == 2;
            // All four planes are allocated even if the clip lacks some. The fill of 128 is
            // neutral for chroma.
            store[s][p].assign(chroma ? size_t(cw) * buffers.chromaHeight : size_t(w) * h, 128);
            planes[p]->data = store[s][p].data();
            planes[p]->pitch = chroma ? cw : w;
        }
    }
    codec->RegisterFrameBuffers(&buffers);
    for (uint32_t n = 0; n < codec->FrameCount(); ++n) {
        if (!codec->DoFrame()) return Fail(std::string(input) + ": frame " + std::to_string(n + 1) + " cannot be decoded");
        // buffers.current picks the set to read, so it is looked up anew after each DoFrame.
        const auto& planes = store[buffers.current];
        gfx::RgbaImage image;
        if (!image.Allocate(w, h)) return Fail("out of memory");
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t col = 0; col < w; ++col) {
                const double y = planes[0][size_t(row) * w + col];
                // Each chroma sample covers 2x2 pixels: the pixel at column 5, row 3 takes the one
                // at column 2, row 1. For grayscale, 128 makes the colour terms below vanish.
                const double cr = buffers.grayscale ? 128 : planes[1][size_t(row / 2) * cw + col / 2];
                const double cb = buffers.grayscale ? 128 : planes[2][size_t(row / 2) * cw + col / 2];
                uint8_t* px = image.Pixels() + (size_t(row) * w + col) * 4;
                // BT.601 conversion from video range, where luma 16 is black and 235 white: 1.164
                // * 219 is about 254.9, which Clamp rounds to 255.
                const double luma = 1.164 * (y - 16);
                px[0] = Clamp(luma + 1.596 * (cr - 128));
                px[1] = Clamp(luma - 0.813 * (cr - 128) - 0.391 * (cb - 128));
                px[2] = Clamp(luma + 2.018 * (cb - 128));
                px[3] = buffers.alpha ? planes[3][size_t(row) * w + col] : 255;
            }
        char name[32];
        // File numbers start at 1, as in the decode error above. Four digits are a minimum, so
        // frame 12345 keeps all five and still fits the buffer.
        std::snprintf(name, sizeof name, "/frame_%04u.png", n + 1);
        if (!gfx::WritePng((std::string(folder) + name).c_str(), image))
            return Fail(std::string(folder) + name + ": cannot be written");
        // Called only after the picture has been copied out and written, as the planes belong to
        // the current frame until then.
        codec->NextFrame();
    }
    // Covers the tracks up to the highest one that delivered sound, so a silent clip leaves no WAV
    // file.
    for (size_t t = 0; t < sink.tracks.size(); ++t) {
        AudioBytes wav;
        const auto& samples = sink.tracks[t];
        if (WriteAudioWav(samples.data(), uint32_t(samples.size()), 1, sink.rates[t], AudioWavFormat::Pcm16, wav) !=
            kAudioOk)
            return Fail("track " + std::to_string(t) + ": cannot be encoded");
        const std::string path = std::string(folder) + "/track_" + std::to_string(t) + ".wav";
        // WriteOutput has already printed the reason, so Fail is not called again.
        if (!WriteOutput(std::vector<uint8_t>(wav.begin(), wav.end()), path.c_str())) return 1;
    }
    std::printf("%s: %u frames of %ux%u, %zu sound tracks\n", input, codec->FrameCount(), w, h, sink.tracks.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--decode") == 0) return Decode(argv[2], argv[3]);
    // For "--import a.y4m b.wav out" argc is 5, so Import gets two inputs starting at argv[2], and
    // the last argument is the output.
    if (argc >= 4 && std::strcmp(argv[1], "--import") == 0) return Import(argc - 3, argv + 2, argv[argc - 1]);
    // A first argument starting with '-' is not taken as a recipe, so "--decode clip" without its
    // folder ends in the usage text with status 2.
    if (argc == 3 && argv[1][0] != '-') return Encode(argv[1], argv[2]);
    std::fprintf(stderr,
                 "usage: videoenc <recipe> <output clip> | videoenc --decode <clip> <output folder> | "
                 "videoenc --import <video.y4m> [<mono sound.wav>...] <output clip>\n");
    return 2;
}
