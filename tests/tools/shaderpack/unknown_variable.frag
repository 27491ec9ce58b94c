out vec4 o_colour;

void main() { o_colour = g_vNoSuchColour; }
