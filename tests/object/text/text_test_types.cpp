/*
 * Supplies the reflected types that the text tests share, with the attribute names, declaration
 * order and ownership those tests rely on. Each GetAttributeList ties names to members, and
 * reading, writing and compiling reach the members through these lists. FillAll loads a TvAll with
 * awkward values, WriteText turns an object into text, and ReadText turns text back into an object
 * that the caller owns.
 */
#include "object/text/text_test_types.h"

#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {
// The bool is there only so that the lambda runs during static initialisation, without a setup
// call in the tests. Texts such as "Colour = kTV_Green" depend on these names.
[[maybe_unused]] const bool s_colourNames = [] {
    EnumRegistry::Register("kTV_Red", kTV_Red);
    EnumRegistry::Register("kTV_Green", kTV_Green);
    EnumRegistry::Register("kTV_Blue", kTV_Blue);
    return true;
}();
}  // namespace

YX_RECORD_DEFINE(TvPoint)
YX_RTTI_DEFINE(TvShape, RTTIObject)
YX_RTTI_DEFINE(TvCircle, TvShape)
YX_RTTI_DEFINE(TvOther, RTTIObject)
YX_RTTI_DEFINE(TvAll, RTTIObject)

const AttributeList& TvPoint::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TvPoint, Object>([](AttributeDeclarer<TvPoint>& d) {
        // The order of declaration is the order in which the writer puts attributes out, and tests
        // compare that text literally.
        d.Member("X", &TvPoint::x);
        d.Member("Id", &TvPoint::id);
        d.Member("Tag", &TvPoint::tag);
    });
}

const AttributeList& TvShape::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TvShape, RTTIObject>([](AttributeDeclarer<TvShape>& d) { d.Member("Size", &TvShape::size); });
}

const AttributeList& TvCircle::GetAttributeList() {
    static AttributeListHolder holder;
    // Naming TvShape as the base lets a TvCircle text set Size as well as Radius.
    return holder.Get<TvCircle, TvShape>([](AttributeDeclarer<TvCircle>& d) { d.Member("Radius", &TvCircle::radius); });
}

const AttributeList& TvOther::GetAttributeList() {
    static AttributeListHolder holder;
    // Shares the name Size with TvShape without being related to it, so a record for TvShape finds
    // the attribute here and is refused for its value type.
    return holder.Get<TvOther, RTTIObject>([](AttributeDeclarer<TvOther>& d) { d.Member("Size", &TvOther::size); });
}

const AttributeList& TvAll::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TvAll, RTTIObject>([](AttributeDeclarer<TvAll>& d) {
        d.Member("F", &TvAll::f);
        d.Member("D", &TvAll::d);
        d.Member("I", &TvAll::i);
        d.Member("U", &TvAll::u);
        d.Member("I64", &TvAll::i64);
        d.Member("U64", &TvAll::u64);
        d.Member("I8", &TvAll::i8);
        d.Member("U16", &TvAll::u16);
        d.Member("B", &TvAll::b);
        d.Member("Name", &TvAll::name);
        d.Member("Text", &TvAll::text);
        d.Member("Wide", &TvAll::wide);
        d.Member("V2", &TvAll::v2);
        d.Member("V3", &TvAll::v3);
        d.Member("V4", &TvAll::v4);
        d.Member("Q", &TvAll::q);
        d.Member("Euler", &TvAll::euler);
        d.Member("Box", &TvAll::box);
        d.Member("Sphere", &TvAll::sphere);
        d.Member("Capsule", &TvAll::capsule);
        d.Member("Color", &TvAll::color);
        d.Member("Range", &TvAll::range);
        d.Member("Pair", &TvAll::pair);
        d.Member("Tuple", &TvAll::tuple);
        d.Member("Ints", &TvAll::ints);
        d.Member("Points", &TvAll::points);
        d.Member("Table", &TvAll::table);
        d.Member("Sorted", &TvAll::sorted);
        d.Member("Colour", &TvAll::colour);
        d.Member("Point", &TvAll::point);
        d.OwnedObject("Shape", &TvAll::shape);
        d.Member("Shapes", &TvAll::shapes);
        // The enumeration type lets the text key elements by enumerator, as in { kTV_Blue = 4; }.
        // Plain is declared without one and takes a list.
        d.FixedArray("Weights", &TvAll::weights, &typeid(TvColour));
        d.FixedArray("Pair2", &TvAll::pair2, &typeid(TvColour));
        d.FixedArray("Plain", &TvAll::plain);
        d.Member("Curve", &TvAll::curve);
    });
}

// The shapes belong to this object, so each must come from new and be held in one place only. Null
// elements are allowed, as delete ignores them.
TvAll::~TvAll() {
    delete shape;
    for (TvShape* element : shapes)
        delete element;
}

void FillAll(TvAll& all) {
    all.f = 0.1f;
    all.d = 1.0 / 3.0;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would not give an int constant.
    all.i = -2147483647 - 1;
    all.u = 4294967295u;
    all.i64 = -9000000000000000000;
    all.u64 = 18446744073709551615ull;
    all.i8 = -128;
    all.u16 = 65535;
    all.b = true;
    all.name = Name::Intern("Front Left");
    all.text = "tab\there \"quoted\" back\\slash\nline";
    all.wide.AppendUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac");
    all.v2 = {1.5f, -2.0f};
    all.v3 = {1.0f, 2.0f, 3.0f};
    all.v4 = {1.0f, 2.0f, 3.0f, 4.0f};
    all.q = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    all.euler = Euler(0.25f, -1.5f, 3.0f);
    all.box.min = {-1.0f, -2.0f, -3.0f};
    all.box.max = {1.0f, 2.0f, 3.0f};
    all.sphere = {{1.0f, 1.0f, 1.0f}, 2.5f};
    all.capsule = {{0.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, 0.5f};
    all.color = {0.25f, 0.5f, 0.75f, 1.0f};
    all.range = {-1.0f, 16777216.0f};
    all.pair = {Name::Intern("gain"), 7};
    all.tuple = Tuple<Name, float, int32_t>(Name::Intern("A"), 0.5f, 3);
    all.ints = {3, -1, 4};
    TvPoint point;
    point.x = 2.0f;
    point.id = 9;
    point.tag = Name::Intern("p");
    all.points.PushBack(point);
    point.id = 10;
    all.points.PushBack(point);
    all.table.Set(Name::Intern("alpha"), 1.0f);
    all.table.Set(Name::Intern("beta gamma"), -2.0f);
    all.sorted.Insert(5, String("five"));
    all.sorted.Insert(-3, String("minus three"));
    all.colour = kTV_Blue;
    all.point.x = 7.0f;
    all.point.tag = Name::Intern("solo");
    // Held through a TvShape pointer, so the writer has to go by the object's own type to put out
    // Radius.
    auto* circle = new TvCircle;
    circle->size = 2.0f;
    circle->radius = 3.0f;
    all.shape = circle;
    all.shapes.PushBack(new TvShape);
    all.shapes.PushBack(nullptr);
    auto* second = new TvCircle;
    second->radius = 1.25f;
    all.shapes.PushBack(second);
    all.weights[kTV_Green] = 0.5f;
    all.weights[kTV_Blue] = 1.5f;
    all.pair2[1] = 8.0f;
    all.plain[0] = 11;
    all.plain[1] = 12;
    all.curve.InitLinear({0.0f, 2.0f}, {0.0f, 0.5f});
}

std::string WriteText(RTTIObject* object, bool lineBreaks) {
    TextOutputDataStream stream;
    stream.SetLineBreaks(lineBreaks);
    WriteRTTIObject(stream, object);
    return stream.Text().CStr();
}

RTTIObject* ReadText(const std::string& text, std::string* firstError) {
    TextInputDataStream stream(text.data(), text.size());
    RTTIObject* object = nullptr;
    const bool ok = ReadObject(stream, object);
    if (firstError != nullptr)
        *firstError = stream.FirstError().CStr();
    // A failed read can leave a partly filled object in the slot. It is deleted here, so the
    // caller gets a completely read object or null. Text that is just "@" gives null as well, but
    // with no error.
    if (!ok) {
        delete object;
        return nullptr;
    }
    return object;
}

}  // namespace Yx
