// A sprite: the source filtered, tinted by g_vImageBlendColor where its
// alpha is set (a zero tint leaves the source as it is).
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 texel = texture(g_samSourceA, v_texCoord);
    o_colour = g_vImageBlendColor.a > 0.0 ? texel * g_vImageBlendColor : texel;
}
