// The physics kit started for one test, with a small sphere that melee
// weapons of the test give as their hit shape (the scripted physics double
// answers contacts whatever the shape). Members of a fixture: the kit stops
// after the fixture's TearDown has destroyed the entities.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_test_support.h"

namespace Yx::test {

class HitSphereKit {
public:
    HitSphereKit() : m_reports(StartTestKit(m_memory)), m_sphere(PkSphereShape::Create(0.5f)) { Current() = m_sphere; }
    ~HitSphereKit() {
        Current() = nullptr;
        PkRelease(m_sphere);
        StopTestKit(m_memory);
    }
    HitSphereKit(const HitSphereKit&) = delete;
    HitSphereKit& operator=(const HitSphereKit&) = delete;

    // The sphere of the live kit, or null.
    static const PkShape*& Current() {
        static const PkShape* sphere = nullptr;
        return sphere;
    }

private:
    CountingMemory m_memory;
    RecordingErrorHandler* m_reports;
    PkSphereShape* m_sphere;
};

}  // namespace Yx::test
