// The sample particle systems of data/Effects/Particles, as the game pack
// holds them (framed text records, with the art's texture names mounted):
// each loads through FromRef without a report, holds what it stands for,
// and its munged form reads back to the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/device/texture.h"
#include "render/particles/data/particle_rs_manager.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/files/mem_file.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string, which the caller has to check for.
std::string ReadSample(const char* name) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/Effects/Particles/" + name + ".Prtcl", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SampleParticleSystems : public test::RsFixture {};

TEST_F(SampleParticleSystems, LoadFromTheirRecordsAndMungeToTheSameBytes) {
    const Rs_Descriptor* type = &ParticleSystemData::StaticRsDescriptor();
    // The texture entry is mounted before the samples are loaded, so that their albedo references
    // have something to resolve to.
    ASSERT_NE(AddFile("Art.pak", {{"Art/Textures/Spark.Txtr", &Texture::StaticRsDescriptor(), "texels"}}), nullptr);
    std::vector<test::MemRsFile::Entry> entries;
    for (const char* name : {"SparkBurst", "DustDrift", "TracerRibbon"}) {
        const std::string text = ReadSample(name);
        ASSERT_FALSE(text.empty()) << name;
        // The entry name leaves out the .Prtcl extension and must match the names passed to
        // Resolve below.
        entries.push_back({std::string("Effects/Particles/") + name, type, test::MungedText(text)});
    }
    ASSERT_NE(AddFile("Game.pak", entries), nullptr);

    // Capturing starts after both packs are mounted, so the lines seen here come from resolving
    // and loading the samples.
    test::TraceCapture trace(true);
    const ParticleSystemData* burst =
        ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Effects/Particles/SparkBurst"));
    const ParticleSystemData* dust =
        ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Effects/Particles/DustDrift"));
    const ParticleSystemData* ribbon =
        ParticleSystemData::FromRef(ParticleSystemDataRef::Resolve("Effects/Particles/TracerRibbon"));
    ASSERT_NE(burst, nullptr);
    ASSERT_NE(dust, nullptr);
    ASSERT_NE(ribbon, nullptr);
    // More severe levels have lower numbers, so a line at TL_Warning or below fails the test.
    for (const auto& line : trace.Lines())
        EXPECT_GT(line.level, TL_Warning) << line.text;

    EXPECT_EQ(burst->durationType, kDURATION_Burst);
    EXPECT_EQ(burst->emitterType, kEMITTER_Point);
    // At 30 samples a second, a rate of 360 gives 12 per sample; three samples give 36, and the
    // added 0.5 makes 36.5.
    EXPECT_GE(burst->spawnCount, 36.5f);  // at least 3 samples of 360 a second
    EXPECT_EQ(dust->durationType, kDURATION_Infinite);
    EXPECT_EQ(dust->emitterType, kEMITTER_Box);
    EXPECT_LT(dust->particleRate.Fitted().Break(0), dust->particleRate.Fitted().Break(1));  // three segments
    // A second break before 1 leaves the last segment some length, so the fade is not squeezed out
    // of the fitted curve.
    EXPECT_LT(dust->alpha.Fitted().Break(1), 1.0f);
    EXPECT_TRUE(ribbon->ribbon && ribbon->ribbonToEmitter);
    EXPECT_EQ(ribbon->ribbonLength, 24u);
    for (const ParticleSystemData* data : {burst, dust, ribbon}) {
        EXPECT_TRUE(data->cached);
        EXPECT_TRUE(data->alpha.Keys().IsEmpty());  // fitted forms only: frame copies allocate nothing
        EXPECT_TRUE(data->albedo.IsValid());
        EXPECT_EQ(data->GetShaderName(), String("RenderParticleAdvanced"));

        MemFile header, munged;
        // One helper serves both writes and the read between them, so the references in the bytes
        // are handled against the same set throughout.
        RsCacheHelper refs;
        ASSERT_TRUE(data->WriteBinary(header, munged, refs, false));
        // The const_cast is there because MemFile takes a non-const pointer. The written files
        // stay in scope until the reading and the comparison are done.
        MemFile headerIn(const_cast<uint8_t*>(header.Data()), size_t(header.GetSize()), false, false);
        MemFile mungedIn(const_cast<uint8_t*>(munged.Data()), size_t(munged.GetSize()), false, false);
        ParticleSystemData* back = ParticleRsManager::ReadBinary(headerIn, mungedIn, refs, "sample");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->albedo, data->albedo);
        MemFile header2, munged2;
        ASSERT_TRUE(back->WriteBinary(header2, munged2, refs, false));
        // The strings are built with explicit lengths, so zero bytes inside the data are compared
        // too and a difference in size fails.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(munged2.Data()), size_t(munged2.GetSize())),
                  std::string(reinterpret_cast<const char*>(munged.Data()), size_t(munged.GetSize())));
        // The object read back belongs to no reference, so it is returned here to the manager of
        // its type; the three loaded samples are not destroyed by the test.
        type->manager->DestroyObject(*type, back);
    }
}

}  // namespace
}  // namespace Yx
