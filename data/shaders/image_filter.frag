// The blur pyramid's filters, four bilinear taps g_fBoxFilterWidth source
// texels from the centre: YX_BOX on the diagonals, YX_DIAMOND on the axes.
// YX_TO_LINEAR squares the result out of gamma space (the pyramid blurs in
// linear light); YX_COPY takes the one texel under the centre.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
#ifdef YX_COPY
    o_colour = texture(g_samSourceAPoint, v_texCoord);
#else
    vec2 texel = g_vSourceAPixelToTexel.xy * (0.5 * g_fBoxFilterWidth);
#ifdef YX_DIAMOND
    vec2 a = vec2(texel.x, 0.0);
    vec2 b = vec2(0.0, texel.y);
#else
    vec2 a = texel;
    vec2 b = vec2(texel.x, -texel.y);
#endif
    vec4 sum = texture(g_samSourceA, v_texCoord + a) + texture(g_samSourceA, v_texCoord - a) +
               texture(g_samSourceA, v_texCoord + b) + texture(g_samSourceA, v_texCoord - b);
    o_colour = sum * 0.25;
#ifdef YX_TO_LINEAR
    o_colour.rgb *= o_colour.rgb;
#endif
#endif
}
