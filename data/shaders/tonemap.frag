// Tone map to the displayable range: each channel c of the source, scaled
// by the exposure g_fExposure (values at or below 0 read as 1), becomes
// c / (1 + c); alpha is kept.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 texel = texture(g_samSourceAPoint, v_texCoord);
    float exposure = g_fExposure > 0.0 ? g_fExposure : 1.0;
    vec3 c = max(texel.rgb * exposure, vec3(0.0));
    o_colour = vec4(c / (vec3(1.0) + c), texel.a);
}
