/*
 * Puts a grid of heights, supplied by a subclass, behind Bullet's heightfield shape and answers
 * boxes, rays and sphere queries on it. Bullet centres the grid on its box while the kit keeps
 * sample (0, 0) at the origin, so the offset held in Native is subtracted from a ray on its way in
 * and added back to triangle corners when a hit becomes a key. Bullet and the sphere query both
 * read heights through ClampedHeight. Settings that fail CheckSettings leave m_native null, and
 * the queries test for that before using the native shape.
 */
#include "platform/physkit/pk_heightfield_shape.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cfloat>
#include <cmath>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native.h"

namespace Yx {

namespace {

// The library's heightfield, reading every height from the kit shape.
class NativeHeightField : public btHeightfieldTerrainShape {
public:
    // Up axis 1 makes y the height, and the closing false keeps the cell diagonal unflipped, which
    // reportHit and CollideSpheres both assume.
    NativeHeightField(const PkSampledHeightFieldShape& owner, const PkSampledHeightFieldShape::Settings& s)
        : btHeightfieldTerrainShape(s.xResolution, s.zResolution, &kUnusedData, 1.0f, s.minHeight, s.maxHeight, 1,
                                    PHY_FLOAT, false),
          m_owner(owner) {
        setLocalScaling(ToNative(s.scale));
    }

protected:
    btScalar getRawHeightFieldValue(int x, int z) const override { return m_owner.ClampedHeight(x, z); }

private:
    // The library insists on a data pointer; it reads none.
    static constexpr float kUnusedData = 0.0f;
    const PkSampledHeightFieldShape& m_owner;
};

// The triangle's corners tell its cell and which side of the diagonal it is.
class HeightFieldRay : public PkTriangleRayCallback {
public:
    HeightFieldRay(const btVector3& from, const btVector3& to, const PkShapeRayCast& cast, const PkContactBody& body,
                   const PkSampledHeightFieldShape& shape, const btVector3& offset)
        : PkTriangleRayCallback(from, to, cast, body, shape), m_shape(shape), m_offset(offset) {}

    void processTriangle(btVector3* corners, int part, int index) override {
        // Must be set before the base call, since reportHit runs inside it.
        m_corners = corners;
        btTriangleRaycastCallback::processTriangle(corners, part, index);
    }

    // The key is worked out here, for the few triangles the ray meets.
    btScalar reportHit(const btVector3& normal, btScalar fraction, int, int) override {
        // The first triangle of a cell starts at (x, z) with (x + 1, z) last;
        // the second starts at (x + 1, z) and ends at (x + 1, z + 1).
        const btVector3* corners = m_corners;
        const bool upper = !(corners[0].x() < corners[2].x());
        const vec3& scale = m_shape.Scale();
        // Both triangles of a cell touch its low x and low z sides, so the minimum over the
        // corners names the cell whichever one was hit.
        const float minX = std::min(corners[0].x(), std::min(corners[1].x(), corners[2].x())) + m_offset.x();
        const float minZ = std::min(corners[0].z(), std::min(corners[1].z(), corners[2].z())) + m_offset.z();
        // Rounding absorbs the float error of the offset. With 5 samples along x and scale.x 2 the
        // offset is 4, so a library corner at x = 2 becomes 6 and then cell 3.
        const int x = static_cast<int>(std::lround(minX / scale.x));
        const int z = static_cast<int>(std::lround(minZ / scale.z));
        return ReportTriangle(m_shape.KeyOf(x, z, upper ? 1 : 0), normal, fraction);
    }

private:
    const PkSampledHeightFieldShape& m_shape;
    btVector3 m_offset;
    // The triangle being tested, during processTriangle.
    const btVector3* m_corners = nullptr;
};

bool CheckSettings(const PkSampledHeightFieldShape::Settings& s) {
    const int maxRes = PkSampledHeightFieldShape::kMaxResolution;
    // Two samples per axis are the least that make a cell. An infinite scale would pass the tests
    // against 0, hence isfinite as well.
    const bool ok = s.xResolution >= 2 && s.zResolution >= 2 && s.xResolution <= maxRes && s.zResolution <= maxRes &&
                    std::isfinite(s.scale.x) && std::isfinite(s.scale.y) && std::isfinite(s.scale.z) &&
                    s.scale.x > 0.0f && s.scale.y > 0.0f && s.scale.z > 0.0f && std::isfinite(s.minHeight) &&
                    std::isfinite(s.maxHeight) && s.minHeight <= s.maxHeight;
    if (!ok)
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape,
                  "shape refused: heightfield %d x %d, scale (%g, %g, %g), heights %g to %g", s.xResolution,
                  s.zResolution, static_cast<double>(s.scale.x), static_cast<double>(s.scale.y),
                  static_cast<double>(s.scale.z), static_cast<double>(s.minHeight), static_cast<double>(s.maxHeight));
    return ok;
}

}  // namespace

struct PkSampledHeightFieldShape::Native {
    Native(const PkSampledHeightFieldShape& owner, const Settings& s) : shape(owner, s) {
        // The library centres its grid on its box; the kit keeps (0, 0) at the
        // origin, so the library's frame sits at the box's centre.
        offset = btVector3((s.xResolution - 1) * 0.5f * s.scale.x, (s.minHeight + s.maxHeight) * 0.5f * s.scale.y,
                           (s.zResolution - 1) * 0.5f * s.scale.z);
    }
    NativeHeightField shape;
    // With 5 x 3 samples, scale (2, 1, 2) and heights 0 to 10 this is (4, 5, 2).
    btVector3 offset;
};

PkSampledHeightFieldShape::PkSampledHeightFieldShape(const Settings& settings)
    : PkShape(PkShapeType::SampledHeightField), m_settings(settings) {
    // The subclass part does not exist yet, so HeightAtSample must not be reached from here;
    // Native is built from the settings alone.
    if (CheckSettings(settings))
        m_native = PkNativeNew<Native>(*this, settings);
}

PkSampledHeightFieldShape::~PkSampledHeightFieldShape() { PkNativeDelete(m_native); }

float PkSampledHeightFieldShape::ClampedHeight(int x, int z) const {
    const float h = HeightAtSample(x, z);
    if (h >= m_settings.minHeight && h <= m_settings.maxHeight)
        return h;
    // The exchange lets one thread win the report when several meet bad samples at once.
    if (!m_reportedRange.exchange(true))
        PK_REPORT(PkReportKind::Warning, kPkReportHeightOutOfRange, "heightfield sample (%d, %d) = %g outside %g to %g",
                  x, z, static_cast<double>(h), static_cast<double>(m_settings.minHeight),
                  static_cast<double>(m_settings.maxHeight));
    // A NaN sample fails the range test and this comparison too, so it becomes minHeight.
    return h > m_settings.maxHeight ? m_settings.maxHeight : m_settings.minHeight;
}

PkShapeKey PkSampledHeightFieldShape::KeyOf(int x, int z, int upper) const {
    // With 5 x 3 samples, the upper triangle of cell (3, 1) gets 2 * (1 * 4 + 3) + 1 = 15. At the
    // largest resolution the last key is 536805377, which still fits the int arithmetic.
    return static_cast<PkShapeKey>(2 * (z * (m_settings.xResolution - 1) + x) + upper);
}

Box3 PkSampledHeightFieldShape::GetBox(const Transform& t, float tolerance) const {
    if (!m_native)
        return Box3();
    return PkNativeBox(m_native->shape, btTransform(btQuaternion::getIdentity(), m_native->offset), t, tolerance);
}

bool PkSampledHeightFieldShape::GetNativeShape(PkNativeShapeRef* out) const {
    if (!m_native)
        return false;
    out->shape = &m_native->shape;
    out->frame = btTransform(btQuaternion::getIdentity(), m_native->offset);
    return true;
}

void PkSampledHeightFieldShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    if (!m_native)
        return;
    // A shift changes neither the hit fraction nor the normal, so only the corners have to be
    // moved back later.
    const btVector3 from = ToNative(cast.from) - m_native->offset;
    const btVector3 to = ToNative(cast.to) - m_native->offset;
    HeightFieldRay ray(from, to, cast, body, *this, m_native->offset);
    m_native->shape.performRaycast(&ray, from, to);
}

void PkSampledHeightFieldShape::CollideSpheres(const vec4* spheres, int count, vec4* out) const {
    const vec3& s = m_settings.scale;
    const int cellsX = m_settings.xResolution - 1;
    const int cellsZ = m_settings.zResolution - 1;
    for (int i = 0; i < count; ++i) {
        const vec3 centre = spheres[i].xyz();
        const float gx = centre.x / s.x;
        const float gz = centre.z / s.z;
        // Written as a negated test so that a NaN centre counts as outside.
        if (!m_native || !(gx >= 0.0f && gz >= 0.0f && gx <= cellsX && gz <= cellsZ)) {
            out[i] = vec4(0.0f, 1.0f, 0.0f, FLT_MAX);
            continue;
        }
        // A centre exactly on the far edge belongs to the last cell: with 5 samples, gx = 4 gives
        // x = 3.
        const int x = std::min(static_cast<int>(gx), cellsX - 1);
        const int z = std::min(static_cast<int>(gz), cellsZ - 1);
        auto corner = [&](int cx, int cz) { return vec3(cx * s.x, ClampedHeight(cx, cz) * s.y, cz * s.z); };
        const bool upper = (gx - x) + (gz - z) > 1.0f;
        // a is the corner off the diagonal; b and c are the diagonal's ends, which both triangles
        // share.
        const vec3 a = upper ? corner(x + 1, z + 1) : corner(x, z);
        const vec3 b = corner(x, z + 1);
        const vec3 c = corner(x + 1, z);
        // Both windings give an upward normal: (b - a) x (c - a) for the lower
        // triangle, the reverse for the upper.
        vec3 normal = upper ? vec3::Cross(c - a, b - a) : vec3::Cross(b - a, c - a);
        normal.Normalize();
        // Measured to the plane alone, without looking at neighbouring triangles: over flat ground
        // at height 0, a centre at y = 0.5 with radius 1 gives -0.5.
        out[i] = vec4(normal, vec3::Dot(normal, centre - a) - spheres[i].w);
    }
}

int PkSampledHeightFieldShape::SizeQuery(int bytesOffered) const {
    const int size = static_cast<int>(sizeof(PkSampledHeightFieldShape));
    return bytesOffered < size ? -1 : size;
}

}  // namespace Yx
