// Text data throughput: writing and reading a generated document of about
// 10 MB (a list of records of names, numbers, vectors and texts), beside
// the same text written with std::ostringstream and tokenised with
// std::istringstream plus std::strtod for its numbers. The baselines do
// less (no grammar, no reflection, nothing stored), so the ratio is an
// upper bound on what the format's own work costs. Beside reading: the same
// records as JSON parsed by rapidjson and copied into plain structs (where
// rapidjson-dev is installed), and a memcpy of the text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<rapidjson/document.h>)
// Switches on the JSON comparison at the end of the program; where the header is absent, that
// block is left out and the other benchmarks still build.
#define YX_BENCH_RAPIDJSON 1
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

#include "bench_smoke.h"
#include "core/vec3.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/text/text_value.h"

namespace Yx {

// One record of the test document, with a field for each sort of value measured: an interned name,
// a float, an integer, a vector and free text.
struct BenchItem : Object {
    static const AttributeList& GetAttributeList();
    Name name;
    float weight = 0.0f;
    int32_t count = 0;
    vec3 position;
    String label;
};

struct BenchDoc : Object {
    static const AttributeList& GetAttributeList();
    Array<BenchItem> items;
};

const AttributeList& BenchItem::GetAttributeList() {
    static AttributeListHolder holder;
    // The attribute names are repeated by hand in BM_StdStreamWrite and DocumentJson, so a field
    // added or renamed here has to be changed there too for the baselines to carry the same data.
    return holder.Get<BenchItem, Object>([](AttributeDeclarer<BenchItem>& d) {
        d.Member("Name", &BenchItem::name);
        d.Member("Weight", &BenchItem::weight);
        d.Member("Count", &BenchItem::count);
        d.Member("Position", &BenchItem::position);
        d.Member("Label", &BenchItem::label);
    });
}

const AttributeList& BenchDoc::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BenchDoc, Object>([](AttributeDeclarer<BenchDoc>& d) { d.Member("Items", &BenchDoc::items); });
}

namespace {

// Builds the records on the first call and keeps them for the rest of the run, so the writers, the
// JSON text and the count checks share one source.
const BenchDoc& Document() {
    static const BenchDoc doc = [] {
        BenchDoc built;
        // 80000 records in a full run, 800 in a smoke run. With names repeating after 500, a full
        // run uses each name 160 times.
        for (int i = 0, n = bench::SmokeOr(80000, 800); i < n; ++i) {
            BenchItem item;
            // Few distinct names: names are identifiers, not data.
            item.name = Name::Intern(String::Format("item%d", i % 500).CStr());
            item.weight = float(i) * 0.37f;
            item.count = i;
            // Values differ per record and cover whole, fractional and negative numbers: record 3
            // sits at (3, 1.5, -3).
            item.position = {float(i), float(i) * 0.5f, -float(i)};
            item.label = String::Format("label number %d", i);
            built.items.PushBack(item);
        }
        return built;
    }();
    return doc;
}

// The text that the reading, tokenising and memcpy benchmarks take as input. It is written once
// from Document() and kept, so references and pointers into it stay good across iterations.
const String& DocumentText() {
    static const String text = [] {
        TextOutputDataStream stream;
        TextValue<BenchDoc>::Write(stream, Document());
        return stream.TakeText();
    }();
    return text;
}

void BM_TextWrite(benchmark::State& state) {
    // Fetched before the loop, so building the records on first use is not timed.
    const BenchDoc& doc = Document();
    for (auto _ : state) {
        // A new stream each pass: the text grows from empty again, and that growth is part of the
        // measured time.
        TextOutputDataStream stream;
        TextValue<BenchDoc>::Write(stream, doc);
        benchmark::DoNotOptimize(stream.Text().Length());
    }
    // Calling DocumentText() after the loop keeps its one-off write out of the timing.
    state.SetBytesProcessed(int64_t(state.iterations()) * DocumentText().Length());
    state.counters["MB"] = double(DocumentText().Length()) / (1 << 20);
}
BENCHMARK(BM_TextWrite)->Unit(benchmark::kMillisecond);

// Spells out a layout of nested braces by hand with plain stream output, with no attribute list
// involved.
void BM_StdStreamWrite(benchmark::State& state) {
    const BenchDoc& doc = Document();
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        // The precision stays set for the whole stream. At the default of six digits, the last
        // full-run weight, about 29599.63, would shrink to 29599.6.
        out << std::setprecision(8) << "BenchDoc {\n\tItems = [";
        for (const BenchItem& item : doc.items) {
            out << "BenchItem {\n\t\tName = " << item.name.CStr() << ";\n\t\tWeight = " << item.weight
                << ";\n\t\tCount = " << item.count << ";\n\t\tPosition = <" << item.position.x << ", "
                << item.position.y << ", " << item.position.z << ">;\n\t\tLabel = \"" << item.label.CStr()
                << "\";\n\t}, ";
        }
        out << "];\n}";
        // str() copies the finished text inside the timed loop. The length is kept because this
        // text has its own size, and the byte rate below is computed from it rather than from
        // DocumentText().
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_StdStreamWrite)->Unit(benchmark::kMillisecond);

void BM_TextRead(benchmark::State& state) {
    const String& text = DocumentText();
    for (auto _ : state) {
        // Declared inside the loop so that each pass fills an empty document; freeing its items at
        // the end of the pass is timed as well.
        BenchDoc doc;
        TextInputDataStream stream(text.CStr(), text.Length());
        const bool ok = TextValue<BenchDoc>::Read(stream, doc);
        // A failed read, or one that yields a different number of items, marks the benchmark as
        // failed instead of reporting a speed for it.
        if (!ok || doc.items.Count() != Document().items.Count())
            state.SkipWithError("the document did not read back");
        benchmark::DoNotOptimize(doc.items.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.Length());
}
BENCHMARK(BM_TextRead)->Unit(benchmark::kMillisecond);

void BM_StdStreamTokenize(benchmark::State& state) {
    const std::string text(DocumentText().CStr(), DocumentText().Length());
    for (auto _ : state) {
        // The stream takes its own copy of the text, so that copy is part of each pass.
        std::istringstream in(text);
        std::string token;
        double sum = 0.0;
        while (in >> token) {
            // Extraction yields non-empty tokens split at white space, so token[0] exists. For a
            // token such as "<3," the comparison below adds 1 to skip the bracket, and strtod
            // stops at the comma, giving 3.
            if ((token[0] >= '0' && token[0] <= '9') || token[0] == '-' || token[0] == '<')
                sum += std::strtod(token.c_str() + (token[0] == '<'), nullptr);
        }
        // Keeps the sum in use, so the compiler cannot drop the number conversions.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StdStreamTokenize)->Unit(benchmark::kMillisecond);

void BM_MemcpyText(benchmark::State& state) {
    const String& text = DocumentText();
    // Allocated once outside the loop, leaving the bare copy as the timed work: a ceiling for any
    // reader that must touch all the text.
    std::vector<char> copy(text.Length());
    for (auto _ : state) {
        std::memcpy(copy.data(), text.CStr(), text.Length());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.Length());
}
BENCHMARK(BM_MemcpyText)->Unit(benchmark::kMillisecond);

#ifdef YX_BENCH_RAPIDJSON
// Owns its strings, so an item does not depend on the parsed document it was copied from.
struct PlainItem {
    std::string name;
    float weight;
    int32_t count;
    float position[3];
    std::string label;
};

const std::string& DocumentJson() {
    static const std::string json = [] {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("Items");
        writer.StartArray();
        for (const BenchItem& item : Document().items) {
            writer.StartObject();
            writer.Key("Name");
            writer.String(item.name.CStr());
            writer.Key("Weight");
            // Floats are widened to double before writing, so 0.37f comes out with the longer
            // digits of 0.37000000476 and so on.
            writer.Double(item.weight);
            writer.Key("Count");
            writer.Int(item.count);
            writer.Key("Position");
            writer.StartArray();
            writer.Double(item.position.x);
            writer.Double(item.position.y);
            writer.Double(item.position.z);
            writer.EndArray();
            writer.Key("Label");
            writer.String(item.label.CStr());
            writer.EndObject();
        }
        writer.EndArray();
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }();
    return json;
}

// Times the parse into a document tree, the copy into plain structs and the release of both. The
// keys looked up must match those DocumentJson writes.
void BM_RapidJsonParseCopy(benchmark::State& state) {
    const std::string& json = DocumentJson();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(json.c_str(), json.size());
        std::vector<PlainItem> items;
        const rapidjson::Value& list = doc["Items"];
        // One allocation up front, so growing the vector does not add moves to the measured copy.
        items.reserve(list.Size());
        for (const rapidjson::Value& value : list.GetArray()) {
            PlainItem item;
            item.name = value["Name"].GetString();
            item.weight = value["Weight"].GetFloat();
            item.count = value["Count"].GetInt();
            const rapidjson::Value& position = value["Position"];
            for (int i = 0; i < 3; ++i)
                item.position[i] = position[i].GetFloat();
            item.label = value["Label"].GetString();
            items.push_back(std::move(item));
        }
        if (items.size() != Document().items.Count())
            state.SkipWithError("the JSON did not read back");
        benchmark::DoNotOptimize(items.data());
    }
    // The rate is per byte of JSON, whose length differs from the text format's; compare time per
    // iteration to weigh the same records against each other.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_RapidJsonParseCopy)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace Yx
