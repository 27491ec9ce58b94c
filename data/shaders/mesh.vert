// Meshes of the "_Console" layouts: position, packed normal, texture
// coordinates; with YX_BRANCH_Skn blended by up to four of the skinning
// matrices (three rows each) g_avSkinningMatrices, the position stored as
// normalised shorts over the mesh's box (g_vSubsetCenter + p x
// g_vSubsetRange). g_mModelToCamWorld places the model, g_mCamWorldToProject
// projects (rows: the row vector times them).
layout(location = YX_LOC_POSITION) in vec3 a_position;
layout(location = YX_LOC_NORMAL) in vec4 a_normal;
layout(location = YX_LOC_TEXCOORD0) in vec2 a_texCoord;
#ifdef YX_BRANCH_Skn
layout(location = YX_LOC_BLENDWEIGHT) in vec4 a_weights;
layout(location = YX_LOC_BLENDINDICES) in ivec4 a_bones;
#endif
out vec3 v_world;
out vec3 v_normal;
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
    vec3 normal = yx_PackedVector(a_normal);
#ifdef YX_BRANCH_Skn
    position = vec4(Skin(vec4(g_vSubsetCenter.xyz + a_position * g_vSubsetRange.xyz, 1.0)), 1.0);
    normal = Skin(vec4(normal, 0.0));
#endif
    vec4 world = g_mModelToCamWorld * position;
    v_world = world.xyz;
    v_normal = (g_mModelToCamWorld * vec4(normal, 0.0)).xyz;
    v_texCoord = a_texCoord;
    yx_Emit(g_mCamWorldToProject * world);
}
