// The reflection hot paths beside their usual standard-library forms:
// attribute lookup by name, the type test, value holders, and curve
// evaluation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <any>
#include <string>
#include <unordered_map>
#include <vector>

#include "object/reflection/attribute_curve.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {
namespace {

// Each group of rows does the same work twice, once with the engine's reflection types and once
// with a standard-library counterpart. BenchRecord supplies 32 attributes for the lookups, BenchA
// to BenchC a class chain for the type tests, and the curve rows share their key times and values.
// Keys, maps and objects to test are prepared before the timed loops, which step through them with
// a running index or parameter so that successive iterations differ.
constexpr int kAttributes = 32;

struct BenchRecord : Object {
    static const AttributeList& GetAttributeList();
    float values[kAttributes] = {};
};

// Both the declared attributes and the lookup keys come from here, so every lookup is for a name
// that was declared.
std::vector<std::string> AttributeNames() {
    std::vector<std::string> names;
    for (int i = 0; i < kAttributes; ++i)
        names.push_back("BenchAttribute" + std::to_string(i));
    return names;
}

// Declares each element of values as its own float attribute, found by byte offset: element 31
// lies 4 * 31 = 124 bytes after the first.
const AttributeList& BenchRecord::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<BenchRecord, Object>([](AttributeDeclarer<BenchRecord>& d) {
        // Static, so the c_str() pointers given to the attributes stay valid after the lambda
        // returns.
        static const std::vector<std::string> names = AttributeNames();
        for (int i = 0; i < kAttributes; ++i)
            d.Add(new ReferenceAttribute<float>(MemberOffset<BenchRecord>(&BenchRecord::values) + 4 * i,
                                                names[i].c_str()));
    });
}

void BM_FindByName(benchmark::State& state) {
    const AttributeList& list = BenchRecord::GetAttributeList();
    // Names are interned before timing; the loop measures the lookup alone. BM_FindByText passes
    // plain characters instead.
    std::vector<Name> keys;
    for (const std::string& name : AttributeNames())
        keys.push_back(Name::Intern(name.c_str()));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.FindByName(keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_FindByName);

void BM_FindByText(benchmark::State& state) {
    const AttributeList& list = BenchRecord::GetAttributeList();
    const std::vector<std::string> keys = AttributeNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.FindByName(keys[i++ % keys.size()].c_str()));
    }
}
BENCHMARK(BM_FindByText);

void BM_StdUnorderedMapByText(benchmark::State& state) {
    std::unordered_map<std::string, const Attribute*> map;
    const AttributeList& list = BenchRecord::GetAttributeList();
    for (const Attribute* attribute : list)
        map.emplace(attribute->CStr(), attribute);
    // The keys are already std::string, so find builds no temporary string in the loop.
    const std::vector<std::string> keys = AttributeNames();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i++ % keys.size()]));
    }
}
BENCHMARK(BM_StdUnorderedMapByText);

class BenchA : public RTTIObject {
    YX_RTTI_DECLARE(BenchA)
};
class BenchB : public BenchA {
    YX_RTTI_DECLARE(BenchB)
};
class BenchC : public BenchB {
    YX_RTTI_DECLARE(BenchC)
};
YX_RTTI_DEFINE(BenchA, RTTIObject)
YX_RTTI_DEFINE(BenchB, BenchA)
YX_RTTI_DEFINE(BenchC, BenchB)

void BM_IsA(benchmark::State& state) {
    BenchC c;
    BenchB b;
    // Alternates a hit and a miss: even steps test a BenchC, which is the wanted type, odd steps a
    // BenchB, which is only its base.
    const RTTIObject* objects[2] = {&c, &b};
    const RTTIType& wanted = BenchC::StaticType();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(objects[i++ & 1]->IsA(wanted));
    }
}
BENCHMARK(BM_IsA);

void BM_DynamicCast(benchmark::State& state) {
    BenchC c;
    BenchB b;
    const RTTIObject* objects[2] = {&c, &b};
    // Hides the array's contents from the optimiser, which could otherwise work out the casts from
    // the known object types.
    benchmark::DoNotOptimize(objects);
    int i = 0;
    for (auto _ : state) {
        // The pointer form yields null for the BenchB and does not throw, so the miss costs no
        // exception.
        benchmark::DoNotOptimize(dynamic_cast<const BenchC*>(objects[i++ & 1]));
    }
}
BENCHMARK(BM_DynamicCast);

void BM_AnyMakeCopyRead(benchmark::State& state) {
    float f = 1.0f;
    for (auto _ : state) {
        // Both holders are created and destroyed within the iteration, so their cleanup is timed
        // along with the copy and the read.
        Any a = Any::MakeVec3({f, 2.0f, 3.0f});
        Any b = a;
        benchmark::DoNotOptimize(b.Get<vec3>()->x);
    }
}
BENCHMARK(BM_AnyMakeCopyRead);

void BM_StdAnyMakeCopyRead(benchmark::State& state) {
    float f = 1.0f;
    for (auto _ : state) {
        std::any a = vec3{f, 2.0f, 3.0f};  // std::any copies the value on copy
        std::any b = a;
        benchmark::DoNotOptimize(std::any_cast<vec3>(&b)->x);
    }
}
BENCHMARK(BM_StdAnyMakeCopyRead);

void BM_EvaluateFitted(benchmark::State& state) {
    AttributeCurve curve;
    AttributeCurve::Key keys[9];
    // Nine keys at 0, 0.125 up to 1, with the values 0, 1, 4, 4, 1, 0, 1, 4, 4.
    for (int i = 0; i < 9; ++i)
        keys[i] = {float(i) / 8.0f, float(i * i % 5), 0.1f};
    curve.SetKeys(keys, 9);
    float t = 0.0f;
    for (auto _ : state) {
        // Sweeps t in steps of 0.001 and starts again at 0 after reaching 1. The powers of t are
        // computed inside the loop and count towards the cost.
        t = t < 1.0f ? t + 0.001f : 0.0f;
        const float t2 = t * t;
        benchmark::DoNotOptimize(AttributeCurve::EvaluateFitted(curve.Fitted(), t, t2, t2 * t, t2 * t2, 0.5f));
    }
}
BENCHMARK(BM_EvaluateFitted);

// The usual alternative: piecewise-linear keys found by binary search.
void BM_KeyframeSearchLerp(benchmark::State& state) {
    std::vector<std::pair<float, float>> keys;
    for (int i = 0; i < 9; ++i)
        keys.emplace_back(float(i) / 8.0f, float(i * i % 5));
    float t = 0.0f;
    for (auto _ : state) {
        t = t < 1.0f ? t + 0.001f : 0.0f;
        // Finds the first key later than t, the right end of the segment. For t = 0.2 that is the
        // key at 0.25, and the result is 1 + (4 - 1) * 0.075 / 0.125 = 2.8.
        auto it = std::upper_bound(keys.begin(), keys.end(), t,
                                   [](float v, const std::pair<float, float>& k) { return v < k.first; });
        // Keeps it - 1 inside the vector for a t before the first key.
        if (it == keys.begin())
            it = keys.begin() + 1;
        // Once per sweep t reaches the last key's time and no later key exists; the last segment
        // is used then.
        if (it == keys.end())
            it = keys.end() - 1;
        const auto& a = *(it - 1);
        const auto& b = *it;
        benchmark::DoNotOptimize(a.second + (b.second - a.second) * (t - a.first) / (b.first - a.first));
    }
}
BENCHMARK(BM_KeyframeSearchLerp);

}  // namespace
}  // namespace Yx
