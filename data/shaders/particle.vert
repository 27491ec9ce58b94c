// Particle quads: the shared unit quad (a corner in 0..1) drawn once per
// instance record, the record's four vectors in binormal 0, 1, 2 and 4:
// position relative to the emitter and normalised age; size X, size Y as a
// share of X, incandescence and the user curve; velocity and rotation;
// colour and alpha. The corner is moved by the pivot (g_vPivotCenter),
// scaled, turned by the particle's rotation and laid on the plane the
// billboard orientation (g_eBillboardOrientation) chooses: facing the
// camera (0, 1), along the velocity (2, 3 stretched by its speed, 6), on the
// ground (4), upright (5), away from the emitter (7) or facing the camera
// turned by g_fParticle3DRotation (8). Camera-world positions go through
// g_mCamWorldToProject.
layout(location = YX_LOC_POSITION) in vec3 a_corner;
layout(location = YX_LOC_BINORMAL) in vec4 a_placement;
layout(location = 7) in vec4 a_size;
layout(location = 8) in vec4 a_motion;
layout(location = 10) in vec4 a_colour;
out vec2 v_texCoord;
out vec4 v_colour;
out float v_incandescence;
out float v_distance;

vec3 Unit(vec3 v, vec3 fallback) {
    float length2 = dot(v, v);
    return length2 > 1e-12 ? v * inversesqrt(length2) : fallback;
}

void main() {
    vec3 world = g_vEmitterPosition.xyz + a_placement.xyz;
    vec3 eye = world - g_vCameraPosition.xyz;
    vec3 toCamera = Unit(-eye, -g_vCameraView.xyz);
    vec3 right = g_vCameraRight.xyz;
    vec3 up = g_vCameraUp.xyz;
    float width = a_size.x;
    float height = a_size.x * a_size.y;
    int orientation = g_eBillboardOrientation;
    float speed = length(a_motion.xyz);
    if (orientation == 2 || orientation == 3 || orientation == 6) {
        up = Unit(a_motion.xyz, up);
        right = Unit(cross(up, toCamera), right);
        if (orientation == 3)
            height *= max(1.0, speed * g_vProportionalVelocity.x) * g_vProportionalVelocity.y;
    } else if (orientation == 4) {
        right = vec3(1.0, 0.0, 0.0);
        up = vec3(0.0, 0.0, 1.0);
    } else if (orientation == 5) {
        up = vec3(0.0, 1.0, 0.0);
        right = Unit(cross(up, toCamera), right);
    } else if (orientation == 7) {
        up = Unit(a_placement.xyz, up);
        right = Unit(cross(up, toCamera), right);
    }
    float angle = a_motion.w + (orientation == 8 ? g_fParticle3DRotation : 0.0);
    vec2 local = (a_corner.xy + g_vPivotCenter.xy) * vec2(width, height);
    float c = cos(angle);
    float s = sin(angle);
    local = vec2(c * local.x - s * local.y, s * local.x + c * local.y);
    vec3 corner = eye + right * local.x + up * local.y;
    vec2 texCoord = vec2(a_corner.x, 1.0 - a_corner.y);
#ifdef YX_BRANCH_Anm
    // A horizontal strip of square frames, stepped by the particle's age.
    float frames = max(g_ParticleAnimFrames.x, 1.0);
    float frame = mod(floor(a_placement.w * frames * g_fParticleTimeScale), frames);
    texCoord.x = (texCoord.x + frame) * g_ParticleAnimFrames.y;
#endif
    v_texCoord = texCoord;
    vec3 colour = a_colour.rgb * g_vParticleTintColor.rgb * g_vDiffuseColor.rgb;
#ifdef YX_BRANCH_Lit
    // Sky all round, the sun by how much the face turns to it, and the light
    // from above.
    float toSun = max(dot(toCamera, g_vSunLightDir.xyz), 0.0) * 0.5 + 0.5;
    colour *= g_vParticleSkyLightDiffuseColor.rgb + g_vParticleSunLightDiffuseColor.rgb * toSun +
              g_vTopDownMixLightColor.rgb;
#endif
    v_colour = vec4(colour, a_colour.a * g_vParticleTintColor.a);
    v_incandescence = a_size.z;
    v_distance = length(corner);
    yx_Emit(g_mCamWorldToProject * vec4(corner, 1.0));
}
