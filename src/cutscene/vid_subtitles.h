// VidSubtitles: the subtitles of a full-screen video (the "VidSubtitles"
// resource, tag "VdSub"): timed lines, each a line code shown from a start
// frame of the video for a number of frames, in authored order. Scripts
// read them through the video queries of the game's script library.
//
// Bad data: the array's reader refuses counts beyond the bytes left; a
// negative Length spans no frame; an unknown line code reads as none.
//
// Threading: read on the loading thread, used on the main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "dialogue/line_codes/line_code.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

struct VidSubtitle : public Object {
    YX_RECORD_DECLARE(VidSubtitle)
public:
    static const AttributeList& GetAttributeList();

    // Whether the line is up at frame: [StartFrame, StartFrame + Length),
    // in 64-bit arithmetic so no span wraps.
    bool CoversFrame(int64_t frame) const {
        return length > 0 && frame >= startFrame && frame < int64_t(startFrame) + int64_t(length);
    }

    LineCode lineCode;
    int32_t startFrame = 0;
    int32_t length = 0;
};

class VidSubtitles : public Object {
    YX_RECORD_DECLARE(VidSubtitles)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<VidSubtitle> subtitles;
};

// The blocking get: an empty reference gives null; one not loaded yet is
// requested at the highest priority and waited for (null when it fails).
using VidSubtitlesRef = RsRef<VidSubtitles>;

}  // namespace Yx
