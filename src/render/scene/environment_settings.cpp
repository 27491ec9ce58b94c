/*
 * Gives the blended scene settings their two starting states and builds the sun's rotation from
 * three angles. The default state comes from the member initialisers of a fresh object; the
 * neutral state starts from it and then zeroes what the weathers add to. Both carry
 * sceneMaintained across, since the neutral reset goes through the default one.
 */
#include "render/scene/environment_settings.h"

namespace Yx {

namespace {

Matrix44 SunMatrix(float elevation, float declination, float rotation) {
    return Matrix44::RotationX(elevation) * (Matrix44::RotationZ(declination) * Matrix44::RotationY(rotation));
}

}  // namespace

void EnvironmentSettings::SetDefaults() {
    const float kept = sceneMaintained;
    *this = EnvironmentSettings();
    sceneMaintained = kept;
}

void EnvironmentSettings::ResetForBlend() {
    // Has to run first, because it overwrites the whole object. The SSAO values, sunDirection and
    // sunUp keep what it sets.
    SetDefaults();
    sunLight.SetZero();
    skyLight.SetZero();
    environmentMap.SetZero();
    sunDisc.SetZero();
    const vec3 zero3{0.0f, 0.0f, 0.0f};
    averageEnvironmentColor = averageLightColor = rimLightColor = skyColorZenith = skyColorHorizon = zero3;
    averageEnvironmentIntensity = averageLightIntensity = 0.0f;
    rimLightIntensity = rimLightWidth = rimLightShadowFactor = 0.0f;
    skyIntensityZenith = skyIntensityHorizon = skyBoxFogAmount = skyDitherScale = skyDitherStrength = 0.0f;
    lightAngle = rawAngle = sunDeclination = sunRotation = 0.0f;
    sunScaleInverse = horizonFogAngle = 0.0f;
    shadowColor = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    normalMapZFactor = terrainAOStrength = 0.0f;
}

Matrix44 EnvironmentSettings::GetSunMatrix() const { return SunMatrix(lightAngle, sunDeclination, sunRotation); }

Matrix44 EnvironmentSettings::GetTrueSunMatrix() const { return SunMatrix(rawAngle, sunDeclination, sunRotation); }

}  // namespace Yx
