// The four sources weighted by g_vImageBlendWeight; YX_TO_ALPHA writes the
// weighted red channel into alpha (its program writes only alpha).
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 sum = texture(g_samSourceA, v_texCoord) * g_vImageBlendWeight.x +
               texture(g_samSourceB, v_texCoord) * g_vImageBlendWeight.y +
               texture(g_samSourceC, v_texCoord) * g_vImageBlendWeight.z +
               texture(g_samSourceD, v_texCoord) * g_vImageBlendWeight.w;
#ifdef YX_TO_ALPHA
    o_colour = vec4(0.0, 0.0, 0.0, sum.r);
#else
    o_colour = sum;
#endif
}
