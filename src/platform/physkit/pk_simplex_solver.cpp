/*
 * Moves a point through a set of moving planes over a time step and, separately, computes a
 * character's next velocity. PkSimplexSolve alternates between solving a velocity against the
 * planes touched so far and advancing to the next plane in the way. SolveVelocity builds a small
 * active set of planes, using Project to find the nearest velocity that satisfies them and
 * ApplyFriction to slow the result. PkCharacterMovement shares only the vector helpers: it steers
 * the current velocity towards a desired one given in the surface's axes.
 */
#include "platform/physkit/pk_simplex_solver.h"

#include "core/math_util.h"
#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {

// Three independent normals already fix a velocity in space; a fourth would always be dependent on
// them.
constexpr int kMaxActive = 3;
constexpr float kTouchEpsilon = 1e-5f;
constexpr float kVelocityEpsilon = 1e-6f;
constexpr int kMaxSubSteps = 64;

vec3 Add(const vec3& a, const vec3& b) { return vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
vec3 SubVec(const vec3& a, const vec3& b) { return vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
vec3 Scale(const vec3& a, float s) { return vec3(a.x * s, a.y * s, a.z * s); }
float Clamp(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// A working copy of one constraint for the length of a solve. c points into the caller's array,
// which must therefore outlive the call.
struct Plane {
    vec3 n;
    vec3 s;  // surface velocity, capped
    // Distance left to the plane, updated as both the point and the plane move.
    float d;
    const PkSurfaceConstraint* c;
    int index;
};

// The velocity nearest v with (v - s_i) . n_i = 0 on every active plane:
// v + sum lambda_i n_i with the Gram system solved by elimination. False
// when the planes are dependent.
bool Project(const vec3& v, const Plane* const* active, int count, vec3& out, float* lambda) {
    float g[kMaxActive][kMaxActive + 1];
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j)
            g[i][j] = vec3::Dot(active[i]->n, active[j]->n);
        // Row i states that the summed pushes, measured along n_i, make up what v lacks there. For
        // v = (1, -2, 0), n = (0, 1, 0) and a still plane the row is 1 | 2, so lambda is 2 and the
        // result (1, 0, 0).
        g[i][count] = vec3::Dot(SubVec(active[i]->s, v), active[i]->n);
    }
    for (int col = 0; col < count; ++col) {
        int pivot = col;
        for (int row = col + 1; row < count; ++row)
            if (FAbs(g[row][col]) > FAbs(g[pivot][col]))
                pivot = row;
        // For two unit normals the second pivot is the squared sine of the angle between them, so
        // planes within about 0.01 radians of parallel count as dependent.
        if (FAbs(g[pivot][col]) < 1e-4f)
            return false;
        if (pivot != col)
            for (int k = 0; k <= count; ++k) {
                const float t = g[col][k];
                g[col][k] = g[pivot][k];
                g[pivot][k] = t;
            }
        // Clearing the column above as well as below the pivot leaves a diagonal system, so each
        // lambda is one division. Row swaps do not reorder the unknowns: lambda[i] still belongs
        // to active[i].
        for (int row = 0; row < count; ++row) {
            if (row == col)
                continue;
            const float f = g[row][col] / g[col][col];
            for (int k = col; k <= count; ++k)
                g[row][k] -= f * g[col][k];
        }
    }
    out = v;
    for (int i = 0; i < count; ++i) {
        lambda[i] = g[i][count] / g[i][i];
        out = Add(out, Scale(active[i]->n, lambda[i]));
    }
    return true;
}

// Static and dynamic friction of one supporting plane on the sliding part
// of v relative to it; push is the normal speed the plane took away.
vec3 ApplyFriction(const vec3& v, const Plane& p, float push, const vec3& up) {
    if (push <= 0.0f)
        return v;
    const vec3 relative = SubVec(v, p.s);
    const vec3 tangent = SubVec(relative, Scale(p.n, vec3::Dot(relative, p.n)));
    const float slide = tangent.Length();
    if (slide <= kVelocityEpsilon)
        return v;
    const float along = vec3::Dot(tangent, up);
    // The extras change only the static threshold, by whether the slide goes up or down along up;
    // dynamic friction is the same both ways.
    float friction = p.c->staticFriction;
    if (along > kVelocityEpsilon)
        friction += p.c->extraUpStaticFriction;
    else if (along < -kVelocityEpsilon)
        friction += p.c->extraDownStaticFriction;
    // With staticFriction 0.5 and push 2, any slide up to 1 stops entirely. Taking off the tangent
    // leaves the plane's own velocity in place, so the point rides along with a moving surface.
    if (slide <= friction * push)
        return SubVec(v, tangent);
    const float damp = p.c->dynamicFriction * push;
    // With dynamicFriction 0.25, push 2 and slide 3, damp is 0.5 and the slide drops to 2.5. A
    // damp larger than the slide stops it and never reverses it.
    const float keep = slide > damp ? (slide - damp) / slide : 0.0f;
    return SubVec(v, Scale(tangent, 1.0f - keep));
}

// The velocity nearest v that leaves every touched plane, higher priorities
// first; a plane that cannot be met with those of higher priority is given
// up, never the other way round.
vec3 SolveVelocity(const vec3& v, const Plane* touched, int count, const vec3& up) {
    const Plane* active[kMaxActive];
    int activeCount = 0;
    bool givenUp[kPkMaxSurfaceConstraints] = {};
    vec3 result = v;
    // The cap ends the search even if planes keep displacing each other; the last accepted result
    // then stands.
    for (int pass = 0; pass < 4 * count + kMaxActive; ++pass) {
        // The most violated plane of the highest priority.
        int worst = -1;
        float worstDepth = 0.0f;
        for (int i = 0; i < count; ++i) {
            const Plane& p = touched[i];
            bool skip = givenUp[i];
            for (int a = 0; a < activeCount; ++a)
                skip |= active[a] == &p;
            const float depth = vec3::Dot(SubVec(result, p.s), p.n);
            if (skip || depth >= -kVelocityEpsilon)
                continue;
            if (worst < 0 || p.c->priority > touched[worst].c->priority ||
                (p.c->priority == touched[worst].c->priority && depth < worstDepth)) {
                worst = i;
                worstDepth = depth;
            }
        }
        if (worst < 0)
            break;
        const Plane* next = &touched[worst];
        const Plane* candidate[kMaxActive + 1];
        int candidateCount = 0;
        for (int a = 0; a < activeCount; ++a)
            candidate[candidateCount++] = active[a];
        // The new plane goes last, and the release loop stops short of the last entry. The array
        // has one slot more than kMaxActive so that a fourth plane can compete for a place.
        candidate[candidateCount++] = next;
        bool joined = false;
        for (;;) {
            vec3 projected;
            float lambda[kMaxActive] = {};
            // Projects the original v, not the current result, so each lambda is that plane's
            // whole push and its sign tells whether the plane is still needed. Four candidates are
            // not projected and count as unsolved, which forces a release.
            const bool solved =
                candidateCount <= kMaxActive && Project(v, candidate, candidateCount, projected, lambda);
            // The plane to release: one that pulls, or else (when the set has
            // no solution) the lowest priority; never the new plane.
            int release = -1;
            for (int i = 0; i < candidateCount - 1; ++i) {
                if (solved && !(lambda[i] < 0.0f))
                    continue;
                if (release < 0 || candidate[i]->c->priority < candidate[release]->c->priority)
                    release = i;
            }
            if (solved && release < 0) {
                result = projected;
                activeCount = candidateCount;
                for (int i = 0; i < candidateCount; ++i)
                    active[i] = candidate[i];
                joined = true;
                break;
            }
            // The new plane loses if the one to be released outranks it; at equal priority the
            // newcomer wins. release is negative here only when the new plane cannot be solved
            // even alone, as with a zero normal.
            if (release < 0 || candidate[release]->c->priority > next->c->priority)
                break;
            for (int i = release; i + 1 < candidateCount; ++i)
                candidate[i] = candidate[i + 1];
            --candidateCount;
        }
        if (!joined)
            givenUp[worst] = true;
    }
    // Friction of each supporting plane.
    for (int a = 0; a < activeCount; ++a) {
        // Measured on the incoming v, because result no longer moves into the plane and would show
        // no push.
        const float push = -vec3::Dot(SubVec(v, active[a]->s), active[a]->n);
        result = ApplyFriction(result, *active[a], push, up);
    }
    return result;
}

}  // namespace

void PkSimplexSolve(const PkSimplexInput& input, PkSimplexOutput& output) {
    // A null array or a count of zero or less means no constraints, and the point moves in a
    // straight line.
    const int count = input.constraintCount > 0 && input.constraints ? input.constraintCount : 0;
    if (count > kPkMaxSurfaceConstraints)
        PK_REPORT(PkReportKind::Warning, kPkReportInvalidCall, "%d surface constraints: only the first %d are solved",
                  count, kPkMaxSurfaceConstraints);
    Plane planes[kPkMaxSurfaceConstraints];
    const int used = count < kPkMaxSurfaceConstraints ? count : kPkMaxSurfaceConstraints;
    for (int i = 0; i < used; ++i) {
        const PkSurfaceConstraint& c = input.constraints[i];
        planes[i].n = c.plane.xyz();
        planes[i].d = c.plane.w;
        planes[i].s =
            vec3(Clamp(c.velocity.x, input.maxSurfaceVelocity.x), Clamp(c.velocity.y, input.maxSurfaceVelocity.y),
                 Clamp(c.velocity.z, input.maxSurfaceVelocity.z));
        planes[i].c = &c;
        planes[i].index = i;
        // Cleared up front so that untouched planes do not keep entries from an earlier solve. The
        // array, when given, needs room for every plane used.
        if (output.planeInteractions)
            output.planeInteractions[i] = PkSurfaceInteraction();
    }
    vec3 position = input.position;
    vec3 velocity = input.velocity;
    float remaining = input.deltaTime > 0.0f ? input.deltaTime : 0.0f;
    float elapsed = 0.0f;
    Plane touched[kPkMaxSurfaceConstraints];
    for (int step = 0; step < kMaxSubSteps; ++step) {
        int touchedCount = 0;
        for (int i = 0; i < used; ++i)
            if (planes[i].d <= kTouchEpsilon) {
                touched[touchedCount++] = planes[i];
                // Only the first touch is recorded, so the time stays that of first contact over
                // later sub-steps.
                if (output.planeInteractions && !output.planeInteractions[i].touched)
                    output.planeInteractions[i] = PkSurfaceInteraction{true, elapsed};
            }
        // Starts from the input velocity in each sub-step, so friction does not compound and a
        // plane no longer touched stops having a say. It runs before the time test, so a zero
        // deltaTime still yields a solved velocity.
        velocity = SolveVelocity(input.velocity, touched, touchedCount, input.up);
        if (remaining <= 0.0f)
            break;
        // The first plane not yet touched that the motion reaches.
        float hit = remaining;
        for (int i = 0; i < used; ++i) {
            if (planes[i].d <= kTouchEpsilon)
                continue;
            const float closing = -vec3::Dot(SubVec(velocity, planes[i].s), planes[i].n);
            // Compares without dividing until the plane is known to be nearer. At distance 0.5,
            // closing speed 2 and hit 1, 0.5 < 2 holds and hit becomes 0.25.
            if (closing > kVelocityEpsilon && planes[i].d < closing * hit)
                hit = planes[i].d / closing;
        }
        // The minimum keeps closely spaced planes from using up the sub-steps on tiny advances. It
        // can carry the point past a plane, whose distance is then set to 0 below; the remaining
        // time still limits it.
        float dt = hit < input.minDeltaTime ? input.minDeltaTime : hit;
        if (dt > remaining)
            dt = remaining;
        position = Add(position, Scale(velocity, dt));
        for (int i = 0; i < used; ++i) {
            const float rate = vec3::Dot(SubVec(velocity, planes[i].s), planes[i].n);
            planes[i].d += rate * dt;
            // A touched plane stays touched; one reached lands on 0.
            if (planes[i].d < kTouchEpsilon && rate < 0.0f)
                planes[i].d = 0.0f;
        }
        remaining -= dt;
        elapsed += dt;
        if (remaining <= 0.0f)
            break;
    }
    output.position = position;
    output.velocity = velocity;
    // The time actually covered, which is less than asked for when the sub-steps run out first.
    output.deltaTime = elapsed;
}

vec3 PkCharacterMovement(const PkMovementInput& input) {
    vec3 u = input.surfaceNormal;
    vec3 f = SubVec(input.forward, Scale(u, vec3::Dot(input.forward, u)));
    const float fLength = f.Length();
    const float uLength = u.Length();
    // A forward direction along the normal, or a zero normal, gives no usable axes, so fixed ones
    // are used: forward +Z, up +Y.
    if (fLength < 1e-5f || uLength < 1e-5f) {
        f = vec3(0.0f, 0.0f, 1.0f);
        u = vec3(0.0f, 1.0f, 0.0f);
    } else {
        f = Scale(f, 1.0f / fLength);
        u = Scale(u, 1.0f / uLength);
    }
    const vec3 r = vec3::Cross(u, f);
    const vec3& in = input.desiredVelocity;
    // x runs against forward, y along r and z along the normal. On the fixed axes r is +X, so (-2,
    // 1, 0) becomes (1, 0, 2).
    const vec3 desired = SubVec(Add(Scale(r, in.y), Scale(u, in.z)), Scale(f, in.x));
    const vec3 relative = SubVec(input.currentVelocity, input.surfaceVelocity);
    // The change is worked out relative to the surface, so a desired velocity of zero settles to
    // the surface's own motion. With gain 0.5, a gap of 4 asks for a change of 2, and a
    // maxVelocityDelta of 1 shortens that to 1 without turning it.
    vec3 change = Scale(SubVec(desired, relative), input.gain);
    const float length = change.Length();
    if (length > input.maxVelocityDelta && length > 0.0f)
        change = Scale(change, input.maxVelocityDelta / length);
    return Add(Add(input.surfaceVelocity, relative), change);
}

}  // namespace Yx
