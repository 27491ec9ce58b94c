// Depth-only meshes: colour writes are off; alpha carries the albedo's
// alpha for the alpha test of binary-alpha meshes.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
#ifdef YX_BRANCH_Bin
    o_colour = vec4(0.0, 0.0, 0.0, texture(g_samAlbedo, v_texCoord).a);
#else
    o_colour = vec4(0.0, 0.0, 0.0, 1.0);
#endif
}
