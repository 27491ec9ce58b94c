// The video quad: corners 0..1 (y up) placed by the rectangle constant
// g_vDestPixelRect {left, bottom, width, height} in clip space.
layout(location = YX_LOC_POSITION) in vec3 a_position;
layout(location = YX_LOC_TEXCOORD0) in vec2 a_texCoord;
out vec2 v_texCoord;

void main() {
    v_texCoord = a_texCoord;
    yx_Emit(vec4(g_vDestPixelRect.xy + a_position.xy * g_vDestPixelRect.zw, a_position.z, 1.0));
}
