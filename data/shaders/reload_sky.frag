// Copies a sky face into the sky target, scaled by g_vImageBlendColor where
// it is set.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    vec4 texel = texture(g_samSourceA, v_texCoord);
    o_colour = g_vImageBlendColor.a > 0.0 ? texel * g_vImageBlendColor : texel;
}
