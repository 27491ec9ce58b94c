// Copies the source texel for texel (point sampling).
in vec2 v_texCoord;
out vec4 o_colour;

void main() { o_colour = texture(g_samSourceAPoint, v_texCoord); }
