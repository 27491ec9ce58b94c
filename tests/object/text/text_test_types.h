// Reflected types the text data tests share: one record holding a value of
// every kind, a small class family for polymorphic pointers, a plain record
// and an enumeration.
#pragma once
#include <string>

#include "core/box3.h"
#include "core/color.h"
#include "core/euler.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/pair.h"
#include "core/quat.h"
#include "core/range.h"
#include "core/shapes.h"
#include "core/sorted_array.h"
#include "core/string.h"
#include "core/tuple.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "core/wstring.h"
#include "object/reflection/attribute_curve.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {

enum TvColour : int32_t { kTV_Red = 0, kTV_Green = 1, kTV_Blue = 2, kTV_Count = 3 };

// A plain record (no run-time type query).
struct TvPoint : Object {
    YX_RECORD_DECLARE(TvPoint)
public:
    static const AttributeList& GetAttributeList();
    float x = 0.0f;
    int32_t id = 0;
    Name tag;
};

class TvShape : public RTTIObject {
    YX_RTTI_DECLARE(TvShape)
public:
    static const AttributeList& GetAttributeList();
    float size = 1.0f;
    int32_t reads = 0;  // PostRead calls
    void PostRead(TextInputDataStream&) override { ++reads; }
};

class TvCircle : public TvShape {
    YX_RTTI_DECLARE(TvCircle)
public:
    static const AttributeList& GetAttributeList();
    float radius = 0.0f;
};

// Unrelated to TvShape; its "Size" is an integer.
class TvOther : public RTTIObject {
    YX_RTTI_DECLARE(TvOther)
public:
    static const AttributeList& GetAttributeList();
    int32_t size = 0;
};

// One attribute of every value kind.
class TvAll : public RTTIObject {
    YX_RTTI_DECLARE(TvAll)
public:
    static const AttributeList& GetAttributeList();
    ~TvAll() override;

    float f = 0.0f;
    double d = 0.0;
    int32_t i = 0;
    uint32_t u = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    bool b = false;
    Name name;
    String text;
    WString wide;
    vec2 v2;
    vec3 v3;
    vec4 v4;
    quat q;
    Euler euler;
    Box3 box;
    Sphere sphere;
    Capsule capsule;
    Color color;
    Range<float> range;
    Pair<Name, int32_t> pair;
    Tuple<Name, float, int32_t> tuple;
    Array<int32_t> ints;
    Array<TvPoint> points;
    HashTable<Name, float> table;
    SortedArray<int32_t, String> sorted;
    TvColour colour = kTV_Red;
    TvPoint point;
    TvShape* shape = nullptr;  // owned
    Array<TvShape*> shapes;    // owned
    float weights[kTV_Count] = {};
    float pair2[2] = {};  // indexed by TvColour, shorter than it
    int32_t plain[2] = {};
    AttributeCurve curve;
};

// Fills every attribute of all with a value other than its default.
void FillAll(TvAll& all);

// The object's text (WriteRTTIObject, mask 4).
std::string WriteText(RTTIObject* object, bool lineBreaks = true);

// Reads one object from text; null on failure (what was made is deleted).
RTTIObject* ReadText(const std::string& text, std::string* firstError = nullptr);

}  // namespace Yx
