// A save's container: writing (compress at level 2, scramble, frame) and
// reading (bounds checks, descramble, inflate) a 64 KiB options-like text,
// beside zlib's own compress2 and uncompress of the same bytes. The
// difference is the container's own cost.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "profile/save_container.h"

namespace {

constexpr uint32_t kMagic = Yx::SaveContainer::Magic("GSxY");
constexpr size_t kPayloadBytes = 64 * 1024;

// Builds the same text on every call, from a fixed seed and 32-bit arithmetic that wraps, so all
// four benchmarks work on equal bytes. The first line is "Attribute38 = 2062;". The loop may
// overshoot, and resize then cuts the last line short to reach exactly 64 KiB.
std::string Payload() {
    std::string text;
    uint32_t x = 12345;
    while (text.size() < kPayloadBytes) {
        x = x * 1664525u + 1013904223u;
        text += "Attribute" + std::to_string(x % 97) + " = " + std::to_string((x >> 8) % 10007) + ";\n";
    }
    text.resize(kPayloadBytes);
    return text;
}

void ContainerWrite(benchmark::State& state) {
    const Yx::String payload(Payload().c_str());
    for (auto _ : state) {
        // A new writer each round, so every container is written from the start instead of after
        // the previous one.
        Yx::ArrayWriter writer;
        benchmark::DoNotOptimize(Yx::SaveContainer::Write(writer, kMagic, 12, payload));
        benchmark::DoNotOptimize(writer.Bytes().Data());
    }
    // Counts the uncompressed bytes, as the other three benchmarks do, so their rates can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(ContainerWrite);

void ZlibCompress(benchmark::State& state) {
    const std::string payload = Payload();
    // compressBound gives the worst-case size, so compress2 cannot run out of room.
    std::vector<Bytef> out(compressBound(uLong(payload.size())));
    for (auto _ : state) {
        // Goes in as the buffer's capacity and comes back as the compressed size, so it has to be
        // set again each round.
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(
            compress2(out.data(), &length, reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 2));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(ZlibCompress);

void ContainerRead(benchmark::State& state) {
    const Yx::String payload(Payload().c_str());
    Yx::ArrayWriter writer;
    Yx::SaveContainer::Write(writer, kMagic, 12, payload);
    for (auto _ : state) {
        // Reading moves through the stream, so each round needs a reader that starts at the first
        // byte.
        Yx::MemReader reader(writer.Bytes().Data(), writer.Bytes().Count());
        Yx::String text;
        benchmark::DoNotOptimize(Yx::SaveContainer::Read(reader, kMagic, 12, text));
        benchmark::DoNotOptimize(text.CStr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(ContainerRead);

void ZlibUncompress(benchmark::State& state) {
    const std::string payload = Payload();
    std::vector<Bytef> compressed(compressBound(uLong(payload.size())));
    // After compress2 this holds the real compressed size, which is what uncompress is given
    // below, not the larger size of the vector.
    uLongf compressedLength = uLongf(compressed.size());
    compress2(compressed.data(), &compressedLength, reinterpret_cast<const Bytef*>(payload.data()),
              uLong(payload.size()), 2);
    std::vector<Bytef> out(payload.size());
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &length, compressed.data(), compressedLength));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(ZlibUncompress);

}  // namespace
