// The two ends of munging a resource in the running game, for a 1 MiB blob
// of text-like bytes: writing its munged file (the manager's parts, deflate
// at level 9, the header) and building the instance back from it (header
// checks, expansion, the blob), each beside zlib alone on the same bytes
// (compress2 at level 9, uncompress into a ready buffer): the floor that
// the framing adds to. Files are in memory, so no disk time is measured;
// the munged output is sized up front, as a file on disk needs no copying
// as it grows.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "resources/files/mem_file.h"
#include "resources/rs_blob.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"

namespace {

using namespace Yx;

constexpr size_t kBytes = size_t(1) << 20;

std::vector<uint8_t> TextLikeBytes() {
    std::vector<uint8_t> bytes(kBytes);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t('a' + (state >> 24) % 16);
    }
    return bytes;
}

struct Source {
    std::vector<uint8_t> bytes = TextLikeBytes();
    Blob blob;
    Source() {
        blob.bytes = bytes.data();
        blob.size = bytes.size();
    }
};

void BM_WriteMunged(benchmark::State& state) {
    Source source;
    for (auto _ : state) {
        MemFile out(kBytes);
        const bool ok = Rs_WriteMungedFile(&source.blob, Blob::StaticRsDescriptor(), true, out);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_WriteMunged)->Unit(benchmark::kMillisecond);

void BM_ZlibCompress(benchmark::State& state) {
    Source source;
    std::vector<uint8_t> out(compressBound(uLong(kBytes)));
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(compress2(out.data(), &length, source.bytes.data(), uLong(kBytes), 9));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);

void BM_LoadMunged(benchmark::State& state) {
    Source source;
    MemFile munged;
    if (!Rs_WriteMungedFile(&source.blob, Blob::StaticRsDescriptor(), true, munged)) {
        state.SkipWithError("write failed");
        return;
    }
    RsManager& manager = *Blob::StaticRsDescriptor().manager;
    for (auto _ : state) {
        void* blob = Rs_LoadMungedFile(munged, Blob::StaticRsDescriptor(), kMungedPlatformWin, nullptr);
        if (blob == nullptr) {
            state.SkipWithError("load failed");
            break;
        }
        manager.DestroyObject(Blob::StaticRsDescriptor(), blob);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_LoadMunged)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state) {
    Source source;
    std::vector<uint8_t> packed(compressBound(uLong(kBytes)));
    uLongf packedLength = uLongf(packed.size());
    compress2(packed.data(), &packedLength, source.bytes.data(), uLong(kBytes), 9);
    std::vector<uint8_t> out(kBytes);
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &length, packed.data(), packedLength));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

}  // namespace
