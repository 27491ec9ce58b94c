// Decals: the albedo blended over what lies beneath by its alpha.
in vec3 v_world;
in vec3 v_normal;
in vec2 v_texCoord;
out vec4 o_colour;

void main() { o_colour = texture(g_samAlbedo, v_texCoord) * g_vDiffuseColor; }
