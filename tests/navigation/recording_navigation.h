// A navigation that records the requests it gets (one line each, numbers
// as %g, flags as 0 or 1) and ends moves only when the test says so
// (SendMoveMessage).
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "navigation/co_navigation.h"
#include "object/entity/entity.h"

namespace Yx::test {

// The overrides turn a request into text through Log, which stores the line in calls and returns a
// reference to it, so flags can be appended in place. Only Stop goes on to the base class; the
// other requests are recorded and go no further.
class RecordingNavigation : public CoNavigation {
public:
    void MoveToPoint(const vec3& p, float d, float c, bool stop, bool failIfPassed, bool freeMove) override {
        Log("MoveToPoint", p, d, c, stop) += Flags({failIfPassed, freeMove});
    }
    void MoveToEntity(const Entity* e, const vec3& o, bool frame, float d, float c, bool stop, bool free) override {
        Log("MoveToEntity " + Name(e), o, d, c, stop) += Flags({frame, free});
    }
    void PathToPoint(const vec3& p, float d, float c, bool stop) override { Log("PathToPoint", p, d, c, stop); }
    void PathToEntity(const Entity* e, const vec3& o, bool frame, float d, float c, bool stop) override {
        Log("PathToEntity " + Name(e), o, d, c, stop) += Flags({frame});
    }
    void FollowInFormation(const Entity* e, const vec3& o, bool frame, float d, float c, bool orient) override {
        // There is no stop argument here, so true fills its place and the digit before the flags
        // is always 1.
        Log("Follow " + Name(e), o, d, c, true) += Flags({frame, orient});
    }
    void Stop() override {
        calls.push_back("Stop");
        CoNavigation::Stop();
    }
    std::vector<std::string> calls;

private:
    static std::string Name(const Entity* e) { return e != nullptr ? e->GetName().CStr() : "-"; }
    static std::string Flags(std::initializer_list<bool> flags) {
        std::string text;
        for (bool flag : flags)
            text += flag ? " 1" : " 0";
        return text;
    }
    // MoveToPoint to (1, 0, 2.5) with d 0.5, c 0, stop true and flags 0 and 1 ends up as
    // "MoveToPoint <1 0 2.5> 0.5 0 1 0 1". snprintf cuts the text at 159 characters, but flags are
    // appended afterwards and stay whole. The reference is good only until calls grows again.
    std::string& Log(const std::string& what, const vec3& v, float d, float c, bool stop) {
        char text[160];
        std::snprintf(text, sizeof text, "%s <%g %g %g> %g %g %d", what.c_str(), double(v.x), double(v.y),
                      double(v.z), double(d), double(c), stop ? 1 : 0);
        calls.push_back(text);
        return calls.back();
    }
};

}  // namespace Yx::test
