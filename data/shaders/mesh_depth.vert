// Depth-only meshes: the position alone (see mesh.vert).
layout(location = YX_LOC_POSITION) in vec3 a_position;
layout(location = YX_LOC_TEXCOORD0) in vec2 a_texCoord;
out vec2 v_texCoord;

void main() {
    v_texCoord = a_texCoord;
    yx_Emit(g_mCamWorldToProject * (g_mModelToCamWorld * vec4(a_position, 1.0)));
}
