// The flow commands every cutscene uses: CcStartShot cuts the timeline into
// shots, CcNullCommand marks where a timeline without other late commands
// ends, CcEndCutscene ends the running cutscene at once.
#pragma once
#include "cutscene/cutscene_command.h"

namespace Yx {

// The three have no work of their own: each finishes as it starts.
#define YX_CUTSCENE_INSTANT_COMMAND() \
    void Update(float) override {}    \
    bool IsFinished() override { return true; }

class CcStartShot : public CutsceneCommand {
    YX_RTTI_DECLARE(CcStartShot)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()
    void Start() override {}
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override { return new CcStartShot; }
};

class CcNullCommand : public CutsceneCommand {
    YX_RTTI_DECLARE(CcNullCommand)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()
    void Start() override {}
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override { return new CcNullCommand; }
};

// Sets the current cutscene's Ended flag unless it plays forever.
class CcEndCutscene : public CutsceneCommand {
    YX_RTTI_DECLARE(CcEndCutscene)
public:
    static const AttributeList& GetAttributeList();
    YX_CUTSCENE_INSTANT_COMMAND()
    uint32_t GetPriority() const override;
    void Start() override;
    CutsceneCommand* Clone() const override { return new CcEndCutscene; }
};

}  // namespace Yx

#undef YX_CUTSCENE_INSTANT_COMMAND
