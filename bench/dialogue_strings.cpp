// The string tables' hot paths: a line's text by code, which the user
// interface asks for every frame (an index and a bounds test), beside a
// standard hash map from code to text; and reading a string table's text,
// whose lines arrive out of order and are sorted stably once read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_smoke.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/text/text_input_data_stream.h"

namespace {

const int kLines = Yx::bench::SmokeOr(10000, 100);

std::string CodeName(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "BNCH%05dTEXT", i);
    return text;
}

// The lines in a fixed shuffled order, as data written by hand lists them.
const std::string& TableText() {
    static const std::string text = [] {
        std::string made = "{ ";
        for (int n = 0; n < kLines; ++n) {
            const int i = int((unsigned(n) * 2654435761u) % unsigned(kLines));
            made += CodeName(i) + " = { Text = \"Line number " + std::to_string(i) + "\"; VolumeDB = -3; }; ";
        }
        return made + "}";
    }();
    return text;
}

void BM_StringTableRead(benchmark::State& state) {
    const std::string& text = TableText();
    for (auto _ : state) {
        Yx::LineCodeTable table;
        Yx::TextInputDataStream in(text.c_str(), text.size());
        Yx::TextValue<Yx::LineCodeTable>::Read(in, table);
        benchmark::DoNotOptimize(table.Count());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_StringTableRead);

void BM_LineTextByCode(benchmark::State& state) {
    Yx::StringTable table;
    {
        Yx::TextInputDataStream in(TableText().c_str(), TableText().size());
        Yx::TextValue<Yx::LineCodeTable>::Read(in, table.lines);
    }
    Yx::StringTableManager* manager = Yx::StringTableManager::Create();
    manager->CopyLines(table);
    const int32_t first = table.lines[0].key.id;
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->GetLineCodeText(first + i));
        i = (i + 7919) % kLines;
    }
    Yx::StringTableManager::Destroy();
}
BENCHMARK(BM_LineTextByCode);

void BM_UnorderedMapTextByCode(benchmark::State& state) {
    std::unordered_map<int32_t, std::string> texts;
    for (int i = 0; i < kLines; ++i)
        texts.emplace(i, "Line number " + std::to_string(i));
    int32_t i = 0;
    for (auto _ : state) {
        const auto found = texts.find(i);
        benchmark::DoNotOptimize(found != texts.end() ? found->second.c_str() : "");
        i = (i + 7919) % kLines;
    }
}
BENCHMARK(BM_UnorderedMapTextByCode);

}  // namespace
