// A buff kind for the buffs' tests: it logs its lifecycle calls (with its
// label) into a list the test owns, and can be told to refuse every target.
// Its type registers under its own name when first used.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <string>
#include <typeinfo>
#include <vector>

#include "game/buffs/buff.h"
#include "object/reflection/rtti_type.h"

namespace Yx::test {

class RecordingBuff : public Buff {
public:
    static const RTTIType& StaticType() {
        static const RTTIType s_type(Name::Intern("RecordingBuff", -1, kNAME_Keep), &Buff::StaticType(),
                                     &typeid(RecordingBuff), &typeid(RecordingBuff*), nullptr,
                                     &Buff::GetAttributeList, uint32_t(sizeof(RecordingBuff)), kRTTIMemoryTag);
        return s_type;
    }
    const RTTIType& GetType() const override { return TypeOr(StaticType()); }

    static inline std::vector<std::string>* log = nullptr;

    RecordingBuff() = default;
    RecordingBuff(const char* name, float seconds, BuffStackType stack = kBST_Stackable, const char* id = "",
                  uint32_t order = 0)
        : label(name) {
        duration = seconds;
        stackable = stack;
        buffID = Name::Intern(id);
        priority = order;
    }

    Buff* Clone() const override {
        auto* copy = new RecordingBuff;
        CopyTemplateTo(*copy);
        copy->label = label;
        copy->refuse = refuse;
        return copy;
    }
    bool CanApply(Entity* target, Entity* instigator) override {
        return !refuse && Buff::CanApply(target, instigator);
    }
    void Tick(float dt) override {
        Log("Tick");
        Buff::Tick(dt);
    }
    void OnApplied() override {
        Log("OnApplied");
        Buff::OnApplied();
    }
    void OnRemoved() override {
        Log("OnRemoved");
        Buff::OnRemoved();
    }
    void OnRefilled() override { Log("OnRefilled"); }

    std::string label;
    bool refuse = false;

private:
    void Log(const char* what) const {
        if (log != nullptr)
            log->push_back(label + " " + what);
    }
};

}  // namespace Yx::test
