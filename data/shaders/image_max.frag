// The larger of two sources per channel; YX_TO_GAMMA takes the result back
// to gamma space (a square root, the inverse of the pyramid's square).
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 c = max(texture(g_samSourceA, v_texCoord), texture(g_samSourceB, v_texCoord));
#ifdef YX_TO_GAMMA
    c.rgb = sqrt(max(c.rgb, vec3(0.0)));
#endif
    o_colour = c;
}
