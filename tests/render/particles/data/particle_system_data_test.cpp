#include "render/particles/data/particle_system_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(ParticleTechniqueProperties, TextWithOnlyTheBlendModeKeepsTheDefaults) {
    ParticleTechniqueProperties read;
    const std::string text = "ParticleTechniqueProperties { BlendMode = kBLEND_Additive; }";
    TextInputDataStream in(text.c_str(), text.size());
    ASSERT_TRUE(ReadStructAttributes(in, read));
    EXPECT_EQ(read.blendMode, kBLEND_Additive);
    const ParticleTechniqueProperties defaults;
    EXPECT_EQ(read.animTimeScale, 1.0f);
    EXPECT_EQ(read.animAlphaRampWidth, 0.1f);
    EXPECT_EQ(read.billboardOrientation, ShaderVars::BILLBOARDORIENTATION_None);
    EXPECT_EQ(read.uvDisplacementScrollRate, vec2(0, 1));
    EXPECT_EQ(read.uvDisplacementTileRate, vec2(1, 1));
    EXPECT_EQ(read.uvDisplacementMag, vec2(1, 1));
    EXPECT_EQ(read.topDownMixLighting, vec2(0, 1));
    EXPECT_EQ(read.userVec, vec4(0, 0, 0, 0));
    EXPECT_EQ(read.diffuseColor, vec3(1, 1, 1));
    EXPECT_EQ(read.specularColor, vec3(0, 0, 0));
    EXPECT_EQ(read.sceneImageStrength, 1.0f);
    EXPECT_EQ(read.lightBloomStrength + read.inkBloomStrength, 0.0f);
    EXPECT_FALSE(read.edgeAlpha || read.bottomPivot || read.normalMapped || read.softParticle || read.opaque);
    EXPECT_EQ(CheckAttributeList(ParticleTechniqueProperties::GetAttributeList(), sizeof(defaults),
                                 "ParticleTechniqueProperties"),
              0u);
    // TopDownMix (3) is named before Standard (2).
    ParticleTechniqueProperties lit;
    const std::string model = "{ LightingModel = LIGHTINGMODEL_Standard; }";
    TextInputDataStream modelIn(model.c_str(), model.size());
    ASSERT_TRUE(ReadStructAttributes(modelIn, lit));
    EXPECT_EQ(lit.lightingModel, 2);
}

class ParticleSystemDataTest : public test::RsFixture {
protected:
    // Outlives the instance manager, whose refusing manager frees nothing.
    std::unique_ptr<RTTIObject> kept;
};

TEST_F(ParticleSystemDataTest, FactoryAndLookUp) {
    const RTTIType* type = TypeRegistry::FindByName("ParticleSystemData");
    ASSERT_NE(type, nullptr);
    kept.reset(type->CreateInstance());
    RTTIObject* made = kept.get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->CreatingType(), type);
    auto* data = RTTICast<ParticleSystemData>(made);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->distanceCull, vec2(300, 350));
    EXPECT_EQ(data->techniqueProperties.animTimeScale, 1.0f);

    // A resident object is answered as it is.
    ParticleSystemDataRef resident;
    manager->BindRuntimeInstance(resident.ValueRef(), &ParticleSystemData::StaticRsDescriptor(), data);
    EXPECT_EQ(ParticleSystemData::FromRef(resident), data);
    EXPECT_EQ(ParticleSystemData::FromRef(ParticleSystemDataRef()), nullptr);
}

TEST_F(ParticleSystemDataTest, FailedLoadAnswersNullWithoutRetrying) {
    ASSERT_NE(AddFile("fx.pak", {{"Sparks", &ParticleSystemData::StaticRsDescriptor(), "bytes"}}), nullptr);
    const ParticleSystemDataRef ref = ParticleSystemDataRef::Resolve("Sparks");
    ASSERT_TRUE(ref.IsValid());
    test::TraceCapture trace(true);
    const uint64_t before = Reads();
    EXPECT_EQ(ParticleSystemData::FromRef(ref), nullptr);
    EXPECT_EQ(Reads() - before, 1u);
}

}  // namespace
}  // namespace Yx
