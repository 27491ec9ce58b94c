// Sprites: the quad placed over g_vDestPixelRect (x, y, width, height in the
// target's pixels); with YX_ROTATED turned about the rectangle's centre by
// the 2 x 2 rotation in the first two rows of g_mBlitRotation.
layout(location = YX_LOC_POSITION) in vec3 a_position;
out vec2 v_texCoord;

void main() {
    vec2 pixel = g_vDestPixelRect.xy + a_position.xy * g_vDestPixelRect.zw;
#ifdef YX_ROTATED
    vec2 centre = g_vDestPixelRect.xy + 0.5 * g_vDestPixelRect.zw;
    pixel = centre + (g_mBlitRotation * vec4(pixel - centre, 0.0, 0.0)).xy;
#endif
    v_texCoord = a_position.xy;
    yx_Emit(yx_ScreenCorner(pixel * g_vDestPixelToTexel.xy));
}
