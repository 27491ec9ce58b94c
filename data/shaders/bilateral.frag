// The occlusion's blur and upscale, each tap weighted by how near its scene
// depth (g_samScreenDepth) lies to the centre's, so that the blur stops at
// silhouettes. YX_UPSCALE: the four bilinear neighbours of the half-size
// source; otherwise a three-by-three ring two texels apart.
in vec2 v_texCoord;
out vec4 o_colour;

float Weight(float centre, vec2 uv) {
    return 1.0 / (1.0 + 1000.0 * abs(texture(g_samScreenDepth, uv).r - centre));
}

void main() {
    float centre = texture(g_samScreenDepth, v_texCoord).r;
    vec2 texel = g_vSourceAPixelToTexel.xy;
    float sum = 0.0;
    float weights = 0.0;
#ifdef YX_UPSCALE
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            vec2 uv = v_texCoord + (vec2(x, y) - 0.5) * texel;
#else
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 uv = v_texCoord + vec2(x, y) * 2.0 * texel;
#endif
            float w = Weight(centre, uv);
            sum += texture(g_samSourceAPoint, uv).r * w;
            weights += w;
        }
    o_colour = vec4(sum / max(weights, 1e-6));
}
