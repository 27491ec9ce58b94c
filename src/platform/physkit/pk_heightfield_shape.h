// The sampled heightfield base: a grid of heights that a subclass supplies
// one sample at a time.
#pragma once
#include <atomic>

#include "core/vec4.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

// Sample (x, z) sits at (x * scale.x, HeightAtSample(x, z) * scale.y,
// z * scale.z) in the shape's frame, so the grid's (0, 0) corner is the
// origin. Each cell is split into two triangles along the diagonal from
// (x + 1, z) to (x, z + 1), never the other one. A hit's key names the
// triangle: 2 * (z * (xRes - 1) + x), plus 1 for the triangle beyond the
// diagonal (fx + fz > 1).
//
// Every height the kit needs (rays, the sphere query, boxes) comes from
// HeightAtSample, read afresh each time: a subclass may change what it
// answers between queries, within [minHeight, maxHeight], and then calls
// HeightsChanged, so that results kept over time go. Answers outside that
// range are clamped into it (reported once per shape), since the range
// fixes the shape's box.
class PkSampledHeightFieldShape : public PkShape {
public:
    struct Settings {
        int xResolution = 0;  // samples along x, 2 to kMaxResolution
        int zResolution = 0;
        vec3 scale{1.0f, 1.0f, 1.0f};  // cell size in x and z, height factor in y; all above 0
        // Every height HeightAtSample can ever answer, before scale.y.
        float minHeight = 0.0f;
        float maxHeight = 0.0f;
    };
    static constexpr int kMaxResolution = 16384;

    int XResolution() const { return m_settings.xResolution; }
    int ZResolution() const { return m_settings.zResolution; }
    const vec3& Scale() const { return m_settings.scale; }
    float MinHeight() const { return m_settings.minHeight; }
    float MaxHeight() const { return m_settings.maxHeight; }

    // The height of sample (x, z), 0 <= x < xRes, 0 <= z < zRes, before
    // scale.y. Called from any thread while queries run.
    virtual float HeightAtSample(int x, int z) const = 0;
    // The split of every cell is fixed (see above).
    bool IsTriangleFlipped(int x, int z) const { return false; }

    // For each sphere (centre xyz in this frame, radius w): the plane of the
    // triangle under its centre, as the unit normal (facing up) in xyz and
    // in w the distance of the sphere's surface from that plane (negative
    // when it dips below). A centre outside the grid gets (0, 1, 0) and the
    // largest float.
    void CollideSpheres(const vec4* spheres, int count, vec4* out) const;
    // The bytes this object takes, or -1 when bytesOffered is smaller. A
    // subclass with fields of its own reports its own size.
    virtual int SizeQuery(int bytesOffered) const;

    bool IsValid() const override { return m_native != nullptr; }
    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool GetNativeShape(PkNativeShapeRef* out) const override;
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;

    // The key of triangle `upper` (0 or 1) of cell (x, z).
    PkShapeKey KeyOf(int x, int z, int upper) const;

    // Used by the kit: HeightAtSample clamped into the declared range.
    float ClampedHeight(int x, int z) const;

protected:
    // Checks settings; a bad one leaves the shape invalid (IsValid false,
    // reported) so that the subclass's creator can refuse it.
    explicit PkSampledHeightFieldShape(const Settings& settings);
    // What HeightAtSample answers changed (outside queries).
    void HeightsChanged() { NoteChange(); }
    ~PkSampledHeightFieldShape() override;

private:
    struct Native;

    Settings m_settings;
    Native* m_native = nullptr;
    mutable std::atomic<bool> m_reportedRange{false};
};

}  // namespace Yx
