// Fills the target with g_vImageClearColor.
out vec4 o_colour;

void main() { o_colour = g_vImageClearColor; }
