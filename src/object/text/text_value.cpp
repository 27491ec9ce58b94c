/*
 * Turns values into text and back through the two data streams. Composite values are built from
 * smaller ones: the vector-like types go through one pair of float tuple helpers, and the bounding
 * shapes reuse the form of vec3 for their points. Writers open a tuple, list or record, put the
 * members in a fixed order and close it; readers must take them back in that same order. Readers
 * stop at the first failure and return false, leaving the stream where it stood. The remaining
 * functions do the work of the header's templates that does not depend on a type parameter, such
 * as enumerations and table keys.
 */
#include "object/text/text_value.h"

#include <charconv>

#include "core/box3.h"
#include "core/color.h"
#include "core/euler.h"
#include "core/quat.h"
#include "core/shapes.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "core/wstring.h"
#include "object/reflection/attribute_curve.h"
#include "object/reflection/enum_registry.h"
#include "object/text/attribute_text.h"

namespace Yx {

namespace text_detail {

bool NoTextForm(TextOutputDataStream& stream, const std::type_info& type) {
    stream.ReportError("no text form for values of type '%s'", TypeNameOf(type).CStr());
    // The null value fills the place where a value is expected, so the enclosing list, tuple or
    // entry stays well formed although the result is false.
    stream.WriteNull();
    return false;
}

bool NoTextForm(TextInputDataStream& stream, const std::type_info& type) {
    stream.ReportError("no text form for values of type '%s'", TypeNameOf(type).CStr());
    return false;
}

// A value without a registered name is not an error: it goes out as its number and the result is
// still true.
bool WriteEnum(TextOutputDataStream& stream, const std::type_info& type, int32_t value) {
    if (const Name* name = EnumRegistry::FindName(type, value))
        stream.WriteName(*name);
    else
        stream.WriteInt(value);
    return true;
}

bool ReadEnum(TextInputDataStream& stream, const std::type_info& type, int32_t& value) {
    // ReadValue returns the value itself and no success flag, so failure is detected by a rise in
    // the error count. The value is assigned even then, so callers must not use it when the result
    // is false.
    const uint32_t errors = stream.ErrorCount();
    value = EnumRegistry::ReadValue(stream, type);
    return stream.ErrorCount() == errors;
}

bool WriteRecord(TextOutputDataStream& stream, const void* record, const AttributeList& list, const char* typeName) {
    if (!stream.BeginRecord(typeName))
        return false;
    // The result is kept rather than returned at once, because the block is already open and
    // EndRecord has to close it even when an attribute could not be written.
    const bool ok = WriteAttributes(stream, record, list, stream.AttributeMask());
    stream.EndRecord();
    return ok;
}

void WriteNumberKey(TextOutputDataStream& stream, int64_t key) {
    // The longest 64-bit number takes 20 characters, as in -9223372036854775808, so to_chars
    // always has room and its error code needs no check. It writes no terminating zero, which is
    // why the length is passed along.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, key);
    stream.WriteKey(text, int(result.ptr - text));
}

// Kept apart from the signed version because a key above the signed maximum would change:
// 18446744073709551615 would come out as -1.
void WriteUnsignedKey(TextOutputDataStream& stream, uint64_t key) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, key);
    stream.WriteKey(text, int(result.ptr - text));
}

void WriteEnumKey(TextOutputDataStream& stream, const std::type_info& type, int32_t key) {
    if (const Name* name = EnumRegistry::FindName(type, key))
        stream.WriteKey(*name);
    else
        WriteNumberKey(stream, key);
}

}  // namespace text_detail

// Reads an enumeration name for use as an array index. With a count of 4, the values 0 to 3 are
// accepted, while 4 or a negative value is reported. The index is assigned only on success, but
// the name has been consumed either way.
bool attribute_text::ReadEnumIndex(TextInputDataStream& stream, const std::type_info& indexEnum, uint32_t count,
                                   uint32_t& index) {
    Name name;
    if (!stream.ReadName(name))
        return false;
    const int32_t value = EnumRegistry::FindValuesByName(indexEnum, name);
    if (value < 0 || uint32_t(value) >= count) {
        stream.ReportError("invalid enum value (%s = %d, limit %u)", name.CStr(), value, count);
        return false;
    }
    index = uint32_t(value);
    return true;
}

namespace {

bool WriteFloats(TextOutputDataStream& stream, std::initializer_list<float> values) {
    if (!stream.BeginTuple())
        return false;
    for (float value : values)
        stream.WriteFloat(value);
    stream.EndTuple();
    return true;
}

// Reads "<" count floats ">" into out; out is left as it was on failure.
template <int N>
bool ReadFloats(TextInputDataStream& stream, float (&out)[N]) {
    // The reader also holds the nesting level, which is released when this function returns.
    text_detail::TupleReader reader(stream);
    if (!reader.Begin())
        return false;
    float values[N];
    for (int i = 0; i < N; ++i) {
        // Member expects a comma before each number but the first. In "<1, 2, 3>" index 0 goes
        // straight to the 1, and indices 1 and 2 each take a comma first.
        if (!reader.Member(uint32_t(i)) || !stream.ReadFloat(values[i]))
            return false;
    }
    if (!reader.End())
        return false;
    for (int i = 0; i < N; ++i)
        out[i] = values[i];
    return true;
}

}  // namespace

bool TextValue<WString>::Write(TextOutputDataStream& stream, const WString& value) {
    // The converted text needs a variable of its own, since CStr points into it while the stream
    // writes.
    const String text = value.ToUtf8();
    stream.WriteString(text.CStr(), int(text.Length()));
    return true;
}

bool TextValue<WString>::Read(TextInputDataStream& stream, WString& value) {
    String text;
    if (!stream.ReadString(text))
        return false;
    // AppendUtf8 adds to what is there, so the old text has to go first. Clearing only after a
    // successful read keeps the old text when reading fails.
    value.Clear();
    value.AppendUtf8(text.CStr(), int(text.Length()));
    return true;
}

// Reads N floats and makes the value of them; the value is left as it was
// on failure.
template <class T, int N, class Make>
bool ReadFloatTuple(TextInputDataStream& stream, T& value, Make&& make) {
    float v[N];
    if (!ReadFloats(stream, v))
        return false;
    value = make(v);
    return true;
}

bool TextValue<vec2>::Write(TextOutputDataStream& stream, const vec2& value) {
    return WriteFloats(stream, {value.x, value.y});
}

bool TextValue<vec2>::Read(TextInputDataStream& stream, vec2& value) {
    return ReadFloatTuple<vec2, 2>(stream, value, [](const float* v) { return vec2(v[0], v[1]); });
}

bool TextValue<vec3>::Write(TextOutputDataStream& stream, const vec3& value) {
    return WriteFloats(stream, {value.x, value.y, value.z});
}

bool TextValue<vec3>::Read(TextInputDataStream& stream, vec3& value) {
    return ReadFloatTuple<vec3, 3>(stream, value, [](const float* v) { return vec3(v[0], v[1], v[2]); });
}

bool TextValue<vec4>::Write(TextOutputDataStream& stream, const vec4& value) {
    return WriteFloats(stream, {value.x, value.y, value.z, value.w});
}

bool TextValue<vec4>::Read(TextInputDataStream& stream, vec4& value) {
    return ReadFloatTuple<vec4, 4>(stream, value, [](const float* v) { return vec4(v[0], v[1], v[2], v[3]); });
}

bool TextValue<quat>::Write(TextOutputDataStream& stream, const quat& value) {
    return WriteFloats(stream, {value.x, value.y, value.z, value.w});
}

bool TextValue<quat>::Read(TextInputDataStream& stream, quat& value) {
    // The numbers arrive in the order Write puts them, x, y, z, w. Changing the order on one side
    // alone would load existing text with its components swapped.
    return ReadFloatTuple<quat, 4>(stream, value, [](const float* v) { return quat(v[0], v[1], v[2], v[3]); });
}

// Angles are written as stored (radians), so that values round-trip exactly.
bool TextValue<Euler>::Write(TextOutputDataStream& stream, const Euler& value) {
    return WriteFloats(stream, {value.x, value.y, value.z});
}

bool TextValue<Euler>::Read(TextInputDataStream& stream, Euler& value) {
    return ReadFloatTuple<Euler, 3>(stream, value, [](const float* v) { return Euler(v[0], v[1], v[2]); });
}

bool TextValue<Color>::Write(TextOutputDataStream& stream, const Color& value) {
    return WriteFloats(stream, {value.r, value.g, value.b, value.a});
}

bool TextValue<Color>::Read(TextInputDataStream& stream, Color& value) {
    // All four channels are required: "<1, 0, 0>" fails because a comma is expected before the
    // fourth number.
    return ReadFloatTuple<Color, 4>(stream, value, [](const float* v) {
        Color color;
        color.r = v[0];
        color.g = v[1];
        color.b = v[2];
        color.a = v[3];
        return color;
    });
}

bool TextValue<Box3>::Write(TextOutputDataStream& stream, const Box3& value) {
    if (!stream.BeginTuple())
        return false;
    TextValue<vec3>::Write(stream, value.min);
    TextValue<vec3>::Write(stream, value.max);
    stream.EndTuple();
    return true;
}

// Each corner is read straight into the box, so a failure in the second one leaves the new min
// beside the old max.
bool TextValue<Box3>::Read(TextInputDataStream& stream, Box3& value) {
    text_detail::TupleReader reader(stream);
    return reader.Begin() && TextValue<vec3>::Read(stream, value.min) && reader.Member(1) &&
           TextValue<vec3>::Read(stream, value.max) && reader.End();
}

bool TextValue<Sphere>::Write(TextOutputDataStream& stream, const Sphere& value) {
    if (!stream.BeginTuple())
        return false;
    TextValue<vec3>::Write(stream, value.centre);
    stream.WriteFloat(value.radius);
    stream.EndTuple();
    return true;
}

namespace {

// A shape's opening "<" and its first vector: the shape's own "<" is
// optional, so a "<" followed by a number opened the vector.
bool ReadShapeStart(TextInputDataStream& stream, vec3& first, bool& bracketed) {
    TextInputDataStream::Nesting nesting(stream);
    if (!nesting || !stream.Expect(TextInputDataStream::kTOK_OpenAngle))
        return false;
    // This only looks at the second "<"; the vec3 reader consumes it as the vector's own bracket.
    bracketed = stream.IsToken(TextInputDataStream::kTOK_OpenAngle);
    if (bracketed)
        return TextValue<vec3>::Read(stream, first);
    float v[3];
    if (!stream.ReadFloat(v[0]) || !stream.Expect(TextInputDataStream::kTOK_Comma) || !stream.ReadFloat(v[1]) ||
        !stream.Expect(TextInputDataStream::kTOK_Comma) || !stream.ReadFloat(v[2]))
        return false;
    // A trailing comma is allowed before the ">", as in TupleReader::End.
    stream.Accept(TextInputDataStream::kTOK_Comma);
    if (!stream.Expect(TextInputDataStream::kTOK_CloseAngle))
        return false;
    first = vec3(v[0], v[1], v[2]);
    return true;
}

bool ReadShapeEnd(TextInputDataStream& stream, bool bracketed) {
    // Without the shape's own brackets, a comma that follows belongs to the enclosing list and
    // must stay unread.
    if (!bracketed)
        return true;
    stream.Accept(TextInputDataStream::kTOK_Comma);
    return stream.Expect(TextInputDataStream::kTOK_CloseAngle);
}

}  // namespace

bool TextValue<Sphere>::Read(TextInputDataStream& stream, Sphere& value) {
    bool bracketed = false;
    // The order of the operands matters: ReadShapeStart sets the flag that ReadShapeEnd uses. The
    // centre is stored before the radius is read, so a later failure leaves it changed.
    return ReadShapeStart(stream, value.centre, bracketed) && stream.Expect(TextInputDataStream::kTOK_Comma) &&
           stream.ReadFloat(value.radius) && ReadShapeEnd(stream, bracketed);
}

// A record holding the matrix's sixteen numbers and then the half extents.
bool TextValue<OrientedBox3>::Write(TextOutputDataStream& stream, const OrientedBox3& value) {
    if (!stream.BeginRecord("OrientedBox3"))
        return false;
    const float(&m)[4][4] = value.matrix.m;
    WriteFloats(stream, {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0], m[2][1],
                         m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]});
    TextValue<vec3>::Write(stream, value.halfExtents);
    stream.EndRecord();
    return true;
}

bool TextValue<OrientedBox3>::Read(TextInputDataStream& stream, OrientedBox3& value) {
    TextInputDataStream::Nesting nesting(stream);
    // Matrix and half extents are held in locals until the record is closed, so a failed read
    // changes neither.
    float m[16];
    vec3 halfExtents;
    // The entries' ";" is optional.
    if (!nesting || !stream.BeginRecord() || !ReadFloats(stream, m))
        return false;
    stream.Accept(TextInputDataStream::kTOK_Semicolon);
    if (!TextValue<vec3>::Read(stream, halfExtents))
        return false;
    stream.Accept(TextInputDataStream::kTOK_Semicolon);
    if (!stream.EndRecord())
        return false;
    for (int i = 0; i < 16; ++i)
        value.matrix.m[i / 4][i % 4] = m[i];
    value.halfExtents = halfExtents;
    return true;
}

bool TextValue<Capsule>::Write(TextOutputDataStream& stream, const Capsule& value) {
    if (!stream.BeginTuple())
        return false;
    TextValue<vec3>::Write(stream, value.start);
    TextValue<vec3>::Write(stream, value.end);
    stream.WriteFloat(value.radius);
    stream.EndTuple();
    return true;
}

bool TextValue<Capsule>::Read(TextInputDataStream& stream, Capsule& value) {
    bool bracketed = false;
    // The end point goes through the vec3 reader, so its own brackets are optional too: "<<0, 0,
    // 0>, 0, 1, 0, 0.5>" reads the same as with "<0, 1, 0>".
    return ReadShapeStart(stream, value.start, bracketed) && stream.Expect(TextInputDataStream::kTOK_Comma) &&
           TextValue<vec3>::Read(stream, value.end) && stream.Expect(TextInputDataStream::kTOK_Comma) &&
           stream.ReadFloat(value.radius) && ReadShapeEnd(stream, bracketed);
}

bool TextValue<Plane>::Write(TextOutputDataStream& stream, const Plane& value) {
    if (!stream.BeginTuple())
        return false;
    TextValue<vec3>::Write(stream, value.normal);
    stream.WriteFloat(value.distance);
    stream.EndTuple();
    return true;
}

bool TextValue<Plane>::Read(TextInputDataStream& stream, Plane& value) {
    bool bracketed = false;
    // The normal is stored as read; nothing here scales it to unit length.
    return ReadShapeStart(stream, value.normal, bracketed) && stream.Expect(TextInputDataStream::kTOK_Comma) &&
           stream.ReadFloat(value.distance) && ReadShapeEnd(stream, bracketed);
}

// A curve is written as its keys; reading fits them again, which gives the
// same fitted form.
bool TextValue<AttributeCurve>::Write(TextOutputDataStream& stream, const AttributeCurve& value) {
    if (!stream.BeginList())
        return false;
    for (const AttributeCurve::Key& key : value.Keys())
        WriteFloats(stream, {key.time, key.value, key.spread});
    stream.EndList();
    return true;
}

bool TextValue<AttributeCurve>::Read(TextInputDataStream& stream, AttributeCurve& value) {
    // Keys are gathered in a separate array, so the curve keeps its old keys when any part of the
    // list fails.
    Array<AttributeCurve::Key> keys(kMEMTAG_Attribute);
    const bool ok = text_detail::ReadListItems(stream, [&](uint32_t) {
        float v[3];
        if (!ReadFloats(stream, v))
            return false;
        // The braces fill the key by position and so rely on the order time, value, spread that
        // Write uses. A negative result means the key was not added.
        if (keys.PushBack({v[0], v[1], v[2]}) < 0) {
            stream.ReportError("curve of too many keys");
            return false;
        }
        return true;
    });
    // Replaces the curve's keys as a whole instead of merging them; an empty list "[]" also gets
    // here, with a count of zero.
    if (ok)
        value.SetKeys(keys.Data(), keys.Count());
    return ok;
}

}  // namespace Yx
