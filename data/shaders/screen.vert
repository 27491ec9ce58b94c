// Screen passes: the context's quad (corners 0..1, y down) over the whole
// target, sampling the source rectangle g_vSourceAPixelRect (pixels).
layout(location = YX_LOC_POSITION) in vec3 a_position;
out vec2 v_texCoord;

void main() {
    v_texCoord = (g_vSourceAPixelRect.xy + a_position.xy * g_vSourceAPixelRect.zw) * g_vSourceAPixelToTexel.xy;
    yx_Emit(yx_ScreenCorner(a_position.xy));
}
