// Pixel prelude: shared by every pixel program, after the register block,
// the samplers and the aliases the packer writes. The device applies the
// alpha test to the first output after the program's own main.

float yx_Saturate(float x) { return clamp(x, 0.0, 1.0); }
vec3 yx_Saturate(vec3 x) { return clamp(x, vec3(0.0), vec3(1.0)); }

// The distance from the camera of a device depth, through the camera's
// depth terms (g_vCameraZPlanes: near, far, far / (near - far), near * far /
// (near - far)), passed in so that the prelude binds no variable itself.
float yx_ViewDistance(float depth, vec4 zPlanes) { return zPlanes.w / min(depth + zPlanes.z, -1e-6); }

// The weather's fog over what a pixel shows, shared by everything lit in
// the world (meshes, terrain, ambient meshes, decals) so that all of it
// fades alike: its share (0 none, 1 the fog colour alone) at fromCamera
// (the camera-relative position) and world height: nothing before the
// range's start (range: g_vFogRange, start, end and 1 / (end - start)),
// then rising over the range from the density's near to its far value
// (density: g_vFogDensity; all zero while the frame's fog is off), held at
// the far one beyond; thinned with height between the height fade's start
// and end (heightFade: g_vFogHeightFade, likewise). Passed in, so that the
// prelude binds no variable itself.
float yx_FogShare(vec3 fromCamera, float height, vec3 range, vec4 density, vec3 heightFade) {
    float t = yx_Saturate((length(fromCamera) - range.x) * range.z);
    float share = t * mix(density.x, density.y, t);
    if (heightFade.z > 0.0)
        share *= 1.0 - yx_Saturate((height - heightFade.x) * heightFade.z);
    return yx_Saturate(share);
}

vec3 yx_Fogged(vec3 colour, vec3 fogColour, float share) { return mix(colour, fogColour, share); }

// Eight directions evenly round the unit circle, for ring-shaped taps.
const vec2 yx_kRing[8] = vec2[8](vec2(1.0, 0.0), vec2(0.7071, 0.7071), vec2(0.0, 1.0), vec2(-0.7071, 0.7071),
                                 vec2(-1.0, 0.0), vec2(-0.7071, -0.7071), vec2(0.0, -1.0), vec2(0.7071, -0.7071));

// The surface record the mesh pass writes into the normal target for the
// deferred lights: the normal, octahedron-folded into red and green, and
// the albedo as 5-6-5 bits over blue and alpha.
vec2 yx_OctahedronSign(vec2 v) { return vec2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0); }

vec4 yx_PackSurface(vec3 normal, vec3 albedo) {
    vec3 n = normal / max(abs(normal.x) + abs(normal.y) + abs(normal.z), 1e-6);
    vec2 folded = n.z >= 0.0 ? n.xy : (1.0 - abs(n.yx)) * yx_OctahedronSign(n.xy);
    ivec3 c = ivec3(round(yx_Saturate(albedo) * vec3(31.0, 63.0, 31.0)));
    int high = c.r * 8 + c.g / 8;
    int low = (c.g - (c.g / 8) * 8) * 32 + c.b;
    return vec4(folded * 0.5 + 0.5, float(high) / 255.0, float(low) / 255.0);
}

vec3 yx_SurfaceNormal(vec4 surface) {
    vec2 folded = surface.xy * 2.0 - 1.0;
    vec3 n = vec3(folded, 1.0 - abs(folded.x) - abs(folded.y));
    if (n.z < 0.0)
        n.xy = (1.0 - abs(n.yx)) * yx_OctahedronSign(n.xy);
    return normalize(n);
}

vec3 yx_SurfaceAlbedo(vec4 surface) {
    int high = int(round(surface.z * 255.0));
    int low = int(round(surface.w * 255.0));
    return vec3(float(high / 8) / 31.0, float((high - (high / 8) * 8) * 8 + low / 32) / 63.0,
                float(low - (low / 32) * 32) / 31.0);
}
