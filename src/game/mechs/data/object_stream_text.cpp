/*
 * Carries a reflected object through a byte stream as length-prefixed text. Writing builds the
 * whole text in memory first, so a failed conversion leaves the stream untouched. Reading takes
 * the whole text out before parsing, so the parser works on a private copy.
 */
#include "game/mechs/data/object_stream_text.h"

#include <cstring>

#include "core/array.h"
#include "core/stream.h"
#include "core/trace.h"
#include "object/reflection/rtti_object.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"

namespace Yx {

bool WriteObjectText(RTTIObject& object, Stream& stream) {
    if (!stream.IsWriting())
        return false;
    TextOutputDataStream out;
    if (!WriteRTTIObject(out, &object, 4))
        return false;
    const String& text = out.Text();
    // A text of 11 characters gives length 12 and, with the four bytes of the length itself, takes
    // 16 bytes in the stream.
    uint32_t length = text.IsEmpty() ? 0u : uint32_t(text.Length()) + 1;
    if (!stream.SerializeU32(length))
        return false;
    return length == 0 || stream.Serialize(const_cast<char*>(text.CStr()), length);
}

bool ReadObjectText(Stream& stream, RTTIObject& fresh, const RTTIType& expected, const char* what) {
    if (stream.IsWriting())
        return false;
    uint32_t length = 0;
    if (!stream.SerializeU32(length)) {
        Trace::Printf(TT_Gameplay, TL_Error, "%s text: the stream ends before its length", what);
        return false;
    }
    // Refusing 0 also keeps the length - 1 below from wrapping around to a huge count.
    if (length == 0 || length > kMaxObjectTextBytes || length > stream.BytesLeft()) {
        Trace::Printf(TT_Gameplay, TL_Error, "%s text: length %u refused (%llu bytes left, at most %u)", what, length,
                      static_cast<unsigned long long>(stream.BytesLeft()), kMaxObjectTextBytes);
        return false;
    }
    Array<char> bytes(kMEMTAG_String);
    if (!bytes.TryResize(length) || !stream.Serialize(bytes.Data(), length)) {
        Trace::Printf(TT_Gameplay, TL_Error, "%s text: %u bytes could not be read", what, length);
        return false;
    }
    // The search leaves out the last byte, so with length 1 it covers nothing and a lone zero
    // passes as an empty text.
    if (bytes[length - 1] != 0 || std::memchr(bytes.Data(), 0, length - 1) != nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "%s text: the text must end at its only zero byte", what);
        return false;
    }
    TextInputDataStream in(bytes.Data(), length - 1);
    in.SetSourceName(what);
    // The null value reads as "nothing", which no record is.
    bool ok = !in.IsNull();
    if (!ok)
        in.ReportError("a %s record is expected, not the null value", what);
    RTTIObject* object = &fresh;
    // The comparison makes sure the record went into the caller's own object and the pointer was
    // not aimed at another.
    ok = ok && ReadObject(in, object, &expected) && object == &fresh;
    if (ok && !in.IsExhausted()) {
        in.ReportError("text after the %s record", what);
        ok = false;
    }
    // A reported error fails the read even when ok still holds. Nothing here restores fresh, so
    // discard it after a failure.
    if (!ok || in.HasError()) {
        if (!in.HasError())
            Trace::Printf(TT_Gameplay, TL_Error, "%s text: no %s record", what, what);
        return false;
    }
    return true;
}

}  // namespace Yx
