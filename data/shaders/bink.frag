// A decoded video frame to colour: BT.601 limited-range YUV from the luma
// (g_samSourceA) and chroma planes (g_samSourceB: Cr, g_samSourceC: Cb);
// YX_ALPHA takes the alpha plane (g_samSourceD), YX_DEGAMMA squares the
// result into linear light as the renderer's other linear passes do.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    float y = 1.164383 * (texture(g_samSourceA, v_texCoord).r - 16.0 / 255.0);
    float cr = texture(g_samSourceB, v_texCoord).r - 128.0 / 255.0;
    float cb = texture(g_samSourceC, v_texCoord).r - 128.0 / 255.0;
    vec3 rgb = clamp(vec3(y + 1.596027 * cr, y - 0.812968 * cr - 0.391762 * cb, y + 2.017232 * cb), 0.0, 1.0);
#ifdef YX_DEGAMMA
    rgb *= rgb;
#endif
#ifdef YX_ALPHA
    o_colour = vec4(rgb, texture(g_samSourceD, v_texCoord).r);
#else
    o_colour = vec4(rgb, 1.0);
#endif
}
