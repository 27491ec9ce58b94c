// Shows the source's alpha as grey.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
    float a = texture(g_samSourceAPoint, v_texCoord).a;
    o_colour = vec4(a, a, a, 1.0);
}
