// Marks the light volume in the stencil; colour writes are off.
out vec4 o_colour;

void main() { o_colour = vec4(0.0); }
