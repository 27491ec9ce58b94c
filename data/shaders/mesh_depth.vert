// Depth-only meshes: the position alone (see mesh.vert).
layout(location = YX_LOC_POSITION) in vec3 a_position;
layout(location = YX_LOC_TEXCOORD0) in vec2 a_texCoord;
#ifdef YX_BRANCH_Skn
layout(location = YX_LOC_BLENDWEIGHT) in vec4 a_weights;
layout(location = YX_LOC_BLENDINDICES) in ivec4 a_bones;
#endif
out vec2 v_texCoord;

#ifdef YX_BRANCH_Skn
vec3 Skin(vec4 v) {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        int base = clamp(a_bones[i], 0, 47) * 3;
        mat3x4 bone = mat3x4(g_avSkinningMatrices(base), g_avSkinningMatrices(base + 1),
                             g_avSkinningMatrices(base + 2));
        sum += a_weights[i] * (v * bone);
    }
    return sum;
}
#endif

void main() {
    vec4 position = vec4(a_position, 1.0);
#ifdef YX_BRANCH_Skn
    position = vec4(Skin(position), 1.0);
#endif
    v_texCoord = a_texCoord;
    yx_Emit(g_mCamWorldToProject * (g_mModelToCamWorld * position));
}
