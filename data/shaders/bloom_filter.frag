// The bloom's bright pass: what the exposure lifts above the cut-off, in
// the bloom colour.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec3 c = texture(g_samSourceA, v_texCoord).rgb * g_fExpOverWhitePoint;
    o_colour = vec4(max(c - vec3(g_fBloomCutoffMin), vec3(0.0)) * g_vBloomColor.rgb, 1.0);
}
