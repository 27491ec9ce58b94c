// Depth-only meshes: colour writes are off; alpha carries the albedo's
// alpha for the alpha test of binary-alpha meshes. Drawn into a colour
// target that keeps depth (the shadow casters' atlas, the scene's depth as
// colour), the pixel's depth goes to every channel.
in vec2 v_texCoord;
out vec4 o_colour;

void main() {
#ifdef YX_BRANCH_Bin
    float alpha = texture(g_samAlbedo, v_texCoord).a;
#else
    float alpha = 1.0;
#endif
    if (g_bShadowCastDepthAsColor || g_bDepthAsColor)
        o_colour = vec4(vec3(gl_FragCoord.z), alpha);
    else
        o_colour = vec4(0.0, 0.0, 0.0, alpha);
}
