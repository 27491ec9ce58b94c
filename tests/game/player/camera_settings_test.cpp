// CameraSettings: its attribute order, the defaults through the resource
// reader, the keyed and plain forms of the per-axis and per-target arrays,
// the named table, the refusal of values that would poison the camera, and
// the sample records.
#include "game/player/camera_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "core/hash_table.h"
#include "core/name.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "object/text/text_value.h"
#include "profile/sample_data.h"
#include "resources/rs_ref.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"

namespace Yx {

// What the game camera declares: settings hashed on names.
struct NamedCameraSettingsHolder : Object {
    // A record type of its own lets the text reader and writer handle the table exactly as they
    // would inside a larger object.
    YX_RECORD_DECLARE(NamedCameraSettingsHolder)
public:
    // The list ties the attribute name in the text to the member that stores it. The static holder
    // keeps it between calls.
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<NamedCameraSettingsHolder, Object>([](AttributeDeclarer<NamedCameraSettingsHolder>& d) {
            d.Member("NamedCameraSettings", &NamedCameraSettingsHolder::named);
        });
    }
    // Keyed on the name, so the table has room for one record per name;
    // ARepeatedNameKeepsOnlyTheLaterRecord relies on this.
    HashTable<Name, CameraSettings, Hash<Name>, IsEqual<Name>> named;
};

YX_RECORD_DEFINE(NamedCameraSettingsHolder)

namespace {

// The reader looks up names such as kCAMAXIS_Radius, kTARGET_Primary and kCTP_Left in these
// enumerations, so they have to be registered before any text that uses them is read.
void RegisterCameraEnums() {
    RegisterCameraAxisEnum();
    RegisterCameraSettingsEnums();
    RegisterCameraTargetTypeEnum();
}

// A read counts as good only if the reader succeeds and the stream holds no error. When firstError
// is given, it is filled in either case, so a failing test can look at the message.
template <class T>
bool ReadText(const std::string& text, T& value, std::string* firstError = nullptr) {
    TextInputDataStream stream(text.c_str(), text.size());
    const bool ok = TextValue<T>::Read(stream, value) && !stream.HasError();
    if (firstError != nullptr)
        *firstError = stream.FirstError().CStr();
    return ok;
}

class CameraSettingsTest : public test::RsFixture {
protected:
    // The base class sets up the resource system first; the enumerations follow, before any test
    // reads a record.
    void SetUp() override {
        RsFixture::SetUp();
        RegisterCameraEnums();
    }
    // The record name resolves to, read by the resource system.
    const CameraSettings* Load(const char* name, const std::string& text) {
        // The text is packed as the only record of a pack, so it takes the same way in as a
        // shipped resource. Null means that the pack was not accepted or the name did not resolve.
        // The pointer is borrowed from the resource system and must not be deleted.
        if (AddFile("camera.pack", {{name, &CameraSettings::StaticRsDescriptor(), test::Munged(text)}}) == nullptr)
            return nullptr;
        return RsRef<CameraSettings>::Resolve(name).Get();
    }
};

TEST_F(CameraSettingsTest, AttributesFollowTheirOwnOrderNotTheMembers) {
    const char* const expected[] = {"StrafingFactor",
                                    "StrafingLerpFacingRange",
                                    "MinStrafingFactor",
                                    "FieldOfView",
                                    "MinAltitude",
                                    "MaxAltitude",
                                    "YawClamp",
                                    "RotationSensitivity",
                                    "AccuracyAdjustment",
                                    "TargetOffsets",
                                    "TargetOffsetsWorldOriented",
                                    "TargetScreenSpaceOffsets",
                                    "MaxTargetWorldOffsets",
                                    "ScreenSpaceOffsetFacingThresholds",
                                    "TargetOffsetSpringKs",
                                    "TargetPanningSpringKs",
                                    "SecondaryTargetAzimuthTolerance",
                                    "SecondaryTargetAltitudeTolerance",
                                    "EnableAltitudeRadiusAdjustment",
                                    "EnableLeftStickInput",
                                    "AlwaysSnap",
                                    "EnableHeavyMetalDisc",
                                    "EnableCollision",
                                    "CollideWithObscuringObjects",
                                    "UseAltitudeObstacleAvoidance",
                                    "EnableTargetChase",
                                    "AllowCameraHint",
                                    "AllowCameraShake",
                                    "AllowVehicleFOV",
                                    "HMDPitchRange",
                                    "UpHillHMDPitchScale",
                                    "DownHillHMDPitchScale",
                                    "HMDInnerRadiusPitchRange",
                                    "HMDRadiusOffsets",
                                    "HeavyMetalDiscAffectsRadius",
                                    "EnableTargetSpring",
                                    "VerticalOnlyTargetSpring",
                                    "TargetSpringK",
                                    "TargetPanningOverride",
                                    "SphericalSprings",
                                    "NaturalIdealSettings",
                                    "ImmediateIdealSettings",
                                    "MaxSphericalAccel",
                                    "MaxSphericalVelocity"};
    const AttributeList& list = CameraSettings::GetAttributeList();
    // The count is asserted before the loop, which would otherwise read past the end of the
    // expected names if the list had grown.
    ASSERT_EQ(list.Count(), std::size(expected));
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_STREQ(list[i]->CStr(), expected[i]) << i;
    // The checker is given the size of the record along with its list; zero means that it found
    // nothing to object to.
    EXPECT_EQ(CheckAttributeList(list, sizeof(CameraSettings), "CameraSettings"), 0u);
    EXPECT_STREQ(list.FindByName("AllowCameraShake")->Description().CStr(),
                 "Do we allow camera shakes while using this setting?");
    // The transient ideal has its parent's three and none of its own.
    const AttributeList& transient = TransientIdealSpherical::GetAttributeList();
    // The child type adds no attribute, so its own state, such as the finished flag, cannot be set
    // from text.
    ASSERT_EQ(transient.Count(), 3u);
    EXPECT_STREQ(transient[2]->CStr(), "Speed");
    EXPECT_EQ(TransientIdealSpherical::StaticType().Parent(), &IdealSpherical::StaticType());
    // Writing follows the list: the first attribute written is StrafingFactor.
    TextOutputDataStream out;
    ASSERT_TRUE(TextValue<CameraSettings>::Write(out, CameraSettings()));
    const std::string text = out.Text().CStr();
    // A smaller offset in the text means written earlier, so the two comparisons show the list
    // order at its start and near its end.
    EXPECT_LT(text.find("StrafingFactor"), text.find("FieldOfView"));
    EXPECT_LT(text.find("SphericalSprings"), text.find("MaxSphericalVelocity"));
}

TEST_F(CameraSettingsTest, AnEmptyRecordReadsAsTheDefaults) {
    // With no attribute in the text, what is read back is what the constructor set, after passing
    // through the resource reader.
    const CameraSettings* settings = Load("Gameplay/Camera/Empty", "CameraSettings { }");
    ASSERT_NE(settings, nullptr);
    const CameraSettings& s = *settings;
    // Each row carries a name because a failed comparison of two plain numbers would not tell
    // which default has changed.
    const struct {
        const char* name;
        float value;
        float expected;
    } numbers[] = {
        {"FieldOfView", s.fieldOfView, 45.0f},
        {"MinAltitude", s.minAltitude, -60.0f},
        {"MaxAltitude", s.maxAltitude, 40.0f},
        {"YawClamp (no clamp)", s.yawClamp, -1.0f},
        {"RotationSensitivity (no override)", s.rotationSensitivity, -1.0f},
        {"StrafingFactor", s.strafingFactor, 0.4f},
        {"StrafingLerpFacingRange.min", s.strafingLerpFacingRange.min, -0.2f},
        {"StrafingLerpFacingRange.max", s.strafingLerpFacingRange.max, 0.5f},
        {"MaxTargetWorldOffsets[1]", s.maxTargetWorldOffsets[kTARGET_Secondary], 2.5f},
        {"ScreenSpaceOffsetFacingThresholds[0]", s.screenSpaceOffsetFacingThresholds[0], 0.5f},
        {"TargetOffsetSpringKs[1]", s.targetOffsetSpringKs[1], 10.0f},
        {"TargetPanningSpringKs[0]", s.targetPanningSpringKs[0], 3.0f},
        {"MaxSphericalAccel.z", s.maxSphericalAccel.z, 6.0f},
        {"MaxSphericalVelocity.y", s.maxSphericalVelocity.y, 500.0f},
        {"HMDPitchRange.min", s.hmdPitchRange.min, -40.0f},
        {"TargetSpringK", s.targetSpringK, 1000.0f},
        {"radius ideal", s.naturalIdealSettings[kCAMAXIS_Radius].ideal, 5.0f},
        {"radius speed", s.naturalIdealSettings[kCAMAXIS_Radius].speed, 1.0f},
        {"azimuth speed", s.naturalIdealSettings[kCAMAXIS_Azimuth].speed, 0.1f},
        {"altitude ideal", s.naturalIdealSettings[kCAMAXIS_Altitude].ideal, -10.0f},
        {"altitude speed", s.naturalIdealSettings[kCAMAXIS_Altitude].speed, 0.2f},
        {"immediate speed", s.immediateIdealSettings[kCAMAXIS_Altitude].speed, 0.25f},
        {"spring strength", s.sphericalSprings[kCAMAXIS_Azimuth].strength, 100.0f},
    };
    // The comparison is exact: a default must be this very float, not one close to it.
    for (const auto& n : numbers)
        EXPECT_EQ(n.value, n.expected) << n.name;
    EXPECT_EQ(s.accuracyAdjustment, 4);
    // The natural ideals pull on radius and altitude only. Azimuth is off by default, though it
    // has a speed.
    EXPECT_TRUE(s.naturalIdealSettings[kCAMAXIS_Radius].enabled);
    EXPECT_FALSE(s.naturalIdealSettings[kCAMAXIS_Azimuth].enabled);
    EXPECT_TRUE(s.naturalIdealSettings[kCAMAXIS_Altitude].enabled);
    // The immediate ideals start switched off and already finished, so a fresh record has no move
    // under way.
    EXPECT_FALSE(s.immediateIdealSettings[kCAMAXIS_Radius].enabled);
    EXPECT_TRUE(s.immediateIdealSettings[kCAMAXIS_Radius].finished);
    EXPECT_TRUE(s.sphericalSprings[kCAMAXIS_Radius].enabled);
    EXPECT_EQ(s.targetPanningOverride, kCTP_Default);
    EXPECT_TRUE(s.allowCameraShake && s.allowCameraHint && s.enableTargetSpring && s.verticalOnlyTargetSpring);
    // The last two flags are not in the attribute list, and neither are the targets and the pitch
    // limit checked below. Text cannot set them, so they must come out of construction in their
    // idle state.
    EXPECT_FALSE(s.alwaysSnap || s.heavyMetalDiscAffectsRadius || s.slotInUse || s.hintActive);
    EXPECT_EQ(s.targets[kTARGET_Primary], kNoEntity);
    EXPECT_FALSE(s.pitchLimit.enabled);
    EXPECT_EQ(s.pitchLimit.tolerance, 20.0f);
    // The same as a record made in code, written field for field.
    TextOutputDataStream read;
    TextOutputDataStream made;
    // Comparing the written text covers all the declared attributes at once, including those that
    // the table above does not name.
    ASSERT_TRUE(TextValue<CameraSettings>::Write(read, s));
    ASSERT_TRUE(TextValue<CameraSettings>::Write(made, CameraSettings()));
    EXPECT_STREQ(read.Text().CStr(), made.Text().CStr());
    EXPECT_STREQ(CameraSettings::StaticRsDescriptor().extensions, "CamSt");
}

TEST_F(CameraSettingsTest, EnumerationIndexedArraysReadKeyedAndPlainForms) {
    CameraSettings s;
    // Braces with enumeration names are the keyed form, square brackets the plain one. Both are
    // read into a record that already holds its defaults, so whatever the text leaves out can be
    // checked against them.
    ASSERT_TRUE(ReadText(R"(CameraSettings {
        SphericalSprings = { kCAMAXIS_Azimuth = CameraSpring { Strength = 40; }; };
        MaxTargetWorldOffsets = { kTARGET_Secondary = 4.0; };
        TargetOffsetSpringKs = [ 6.0, 7.0 ];
        TargetOffsets = { kTARGET_Primary = <1, 2, 3>; };
        NaturalIdealSettings = [ IdealSpherical { Ideal = 1; }, IdealSpherical { Ideal = 2; },
                                 IdealSpherical { Ideal = 3; }, IdealSpherical { Ideal = 4; Enabled = true; } ];
        YawClamp = 30;
        AccuracyAdjustment = -2;
        TargetPanningOverride = kCTP_Left;
    })",
                         s));
    // Keyed: only the named element changes.
    EXPECT_EQ(s.sphericalSprings[kCAMAXIS_Azimuth].strength, 40.0f);
    // The radius spring was not named in the keyed list and keeps its default of 100, where
    // azimuth went to 40.
    EXPECT_EQ(s.sphericalSprings[kCAMAXIS_Radius].strength, 100.0f);
    EXPECT_EQ(s.maxTargetWorldOffsets[kTARGET_Primary], 2.5f);
    EXPECT_EQ(s.maxTargetWorldOffsets[kTARGET_Secondary], 4.0f);
    EXPECT_EQ(s.targetOffsets[kTARGET_Primary], vec3(1, 2, 3));
    EXPECT_EQ(s.targetOffsets[kTARGET_Secondary], vec3());
    // Plain: in order, the fourth of four landing in the third slot.
    EXPECT_EQ(s.targetOffsetSpringKs[1], 7.0f);
    EXPECT_EQ(s.naturalIdealSettings[0].ideal, 1.0f);
    EXPECT_EQ(s.naturalIdealSettings[1].ideal, 2.0f);
    // A list that is too long neither fails the read nor runs past the three slots: the 3 stored
    // here first is replaced by the 4, together with its enabled flag.
    EXPECT_EQ(s.naturalIdealSettings[2].ideal, 4.0f);
    EXPECT_TRUE(s.naturalIdealSettings[2].enabled);
    EXPECT_EQ(s.yawClamp, 30.0f);
    EXPECT_EQ(s.accuracyAdjustment, -2);  // stored as given
    EXPECT_EQ(s.targetPanningOverride, kCTP_Left);

    // A key that names no value of the index enumeration fails the read.
    std::string error;
    CameraSettings bad;
    // kTARGET_Secondary is a valid name, but of the target enumeration, while this array is
    // indexed by axis. The lookup therefore gives -1, outside the valid 0 to 2, and the message
    // shows both that value and the limit of 3.
    EXPECT_FALSE(ReadText("CameraSettings { SphericalSprings = { kTARGET_Secondary = CameraSpring { }; }; }", bad,
                          &error));
    EXPECT_NE(error.find("invalid enum value (kTARGET_Secondary = -1, limit 3)"), std::string::npos) << error;
}

TEST_F(CameraSettingsTest, ARepeatedNameKeepsOnlyTheLaterRecord) {
    NamedCameraSettingsHolder holder;
    ASSERT_TRUE(ReadText(R"(NamedCameraSettingsHolder { NamedCameraSettings = {
        Intro = CameraSettings { FieldOfView = 30; YawClamp = 10; };
        Outro = CameraSettings { FieldOfView = 70; };
        Intro = CameraSettings { FieldOfView = 60; };
    }; })",
                         holder));
    // Three records under two names leave two entries.
    EXPECT_EQ(holder.named.Count(), 2u);
    const CameraSettings* intro = holder.named.Find(Name::Intern("Intro"));
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->fieldOfView, 60.0f);
    // The first Intro set the clamp to 10. The later one does not mention it, and the default of
    // -1 shows that it was not read on top of the earlier record.
    EXPECT_EQ(intro->yawClamp, -1.0f);  // replaced, not merged
    // Written with the type name and read back alike.
    TextOutputDataStream out;
    // What the writer produces goes straight back into the reader, so the two must agree on the
    // form of the keyed table.
    ASSERT_TRUE(TextValue<NamedCameraSettingsHolder>::Write(out, holder));
    NamedCameraSettingsHolder again;
    ASSERT_TRUE(ReadText(out.Text().CStr(), again));
    ASSERT_NE(again.named.Find(Name::Intern("Outro")), nullptr);
    EXPECT_EQ(again.named.Find(Name::Intern("Outro"))->fieldOfView, 70.0f);
}

// A value that would make the camera's pose NaN is refused: the field keeps
// its default, one log line naming the record and the field; the rest of
// the record is read.
TEST_F(CameraSettingsTest, NonFiniteValuesAndNegativeSpringConstantsAreRefused) {
    // Each row holds the bad text, the name to look for in the log, a function that fetches the
    // value under test, and the default it must still have. For nested records the name is that of
    // the inner field, such as Strength or Ideal. The value 1e39 is finite as written but beyond
    // the largest float, about 3.4e38, so it counts as infinite.
    const struct {
        const char* text;
        const char* field;
        float (*read)(const CameraSettings&);
        float kept;
    } cases[] = {
        {"FieldOfView = nan;", "FieldOfView", [](const CameraSettings& s) { return s.fieldOfView; }, 45.0f},
        {"MinAltitude = 1e39;", "MinAltitude", [](const CameraSettings& s) { return s.minAltitude; }, -60.0f},
        {"TargetSpringK = -5;", "TargetSpringK", [](const CameraSettings& s) { return s.targetSpringK; }, 1000.0f},
        {"SphericalSprings = { kCAMAXIS_Radius = CameraSpring { Strength = -1; }; };", "Strength",
         [](const CameraSettings& s) { return s.sphericalSprings[0].strength; }, 100.0f},
        {"NaturalIdealSettings = { kCAMAXIS_Radius = IdealSpherical { Ideal = inf; }; };", "Ideal",
         [](const CameraSettings& s) { return s.naturalIdealSettings[0].ideal; }, 5.0f},
        {"TargetOffsetSpringKs = [ -1, 7 ];", "TargetOffsetSpringKs",
         [](const CameraSettings& s) { return s.targetOffsetSpringKs[0]; }, 10.0f},
        {"TargetPanningSpringKs = { kTARGET_Secondary = -3; };", "TargetPanningSpringKs",
         [](const CameraSettings& s) { return s.targetPanningSpringKs[1]; }, 3.0f},
        {"MaxTargetWorldOffsets = [ nan, 1 ];", "MaxTargetWorldOffsets",
         [](const CameraSettings& s) { return s.maxTargetWorldOffsets[0]; }, 2.5f},
        {"TargetOffsets = { kTARGET_Primary = <1, nan, 0>; };", "TargetOffsets",
         [](const CameraSettings& s) { return s.targetOffsets[0].x; }, 0.0f},
        {"MaxSphericalAccel = <1, inf, 1>;", "MaxSphericalAccel",
         [](const CameraSettings& s) { return s.maxSphericalAccel.x; }, 8.5f},
        {"HMDPitchRange = <nan, 3>;", "HMDPitchRange", [](const CameraSettings& s) { return s.hmdPitchRange.min; },
         -40.0f},
    };
    for (const auto& c : cases) {
        // A new capture for each row, opened before the read, keeps the lines of one case out of
        // the count of the next.
        test::TraceCapture capture;
        CameraSettings s;
        // The clamp stands after the bad value, so finding 12 in it proves that reading went on.
        // The return value is not looked at; the fields and the log decide.
        ReadText(std::string("CameraSettings { ") + c.text + " YawClamp = 12; }", s);
        // A vector is refused as a whole: in <1, inf, 1> only y is bad, yet x keeps its default of
        // 8.5 rather than taking the 1. The same holds for <1, nan, 0>, whose x stays 0.
        EXPECT_EQ(c.read(s), c.kept) << c.text;
        EXPECT_EQ(s.yawClamp, 12.0f) << c.text;
        int lines = 0;
        for (const test::TraceLine& line : capture.Lines())
            lines += line.text.find(c.field) != std::string::npos ? 1 : 0;
        // Exactly one line: none would hide the refusal, and more would report the same value
        // twice.
        EXPECT_EQ(lines, 1) << c.text;
    }
    // The other element of a refused list is stored.
    CameraSettings s;
    test::TraceCapture capture;
    ReadText("CameraSettings { TargetOffsetSpringKs = [ -1, 7 ]; }", s);
    // Lists differ from vectors here, since their elements are judged one by one: -1 is dropped
    // and slot 0 keeps its 10, while the 7 beside it is stored.
    EXPECT_EQ(s.targetOffsetSpringKs[1], 7.0f);
}

TEST_F(CameraSettingsTest, TheSampleRecordsReadWithoutAReport) {
    // These names serve twice: with the extension added they find the sample text, and without it
    // they are the resource names to resolve.
    const char* const samples[] = {"Gameplay/Camera/Exploration", "Gameplay/Camera/Zoom", "Gameplay/Camera/Downed"};
    std::vector<test::MemRsFile::Entry> entries;
    for (const char* name : samples) {
        const std::string text = test::SampleText((std::string(name) + ".CamSt").c_str());
        // A sample that cannot be found would give empty text, so this stops the test before an
        // empty record could be packed and pass on its defaults.
        ASSERT_FALSE(text.empty()) << name;
        entries.push_back({name, &CameraSettings::StaticRsDescriptor(), test::Munged(text)});
    }
    ASSERT_NE(AddFile("game.pack", entries), nullptr);
    // The capture starts after the pack is added, so only lines traced from here on are judged.
    test::TraceCapture capture;
    for (const char* name : samples) {
        // Resolving by name goes through the resource system, as it does for a record that another
        // resource refers to.
        const CameraSettings* settings = RsRef<CameraSettings>::Resolve(name).Get();
        ASSERT_NE(settings, nullptr) << name;
        EXPECT_GT(settings->fieldOfView, 0.0f);
        EXPECT_GT(settings->naturalIdealSettings[kCAMAXIS_Radius].ideal, 0.0f) << name;
    }
    // Less serious lines have higher levels, so a line passes only above TL_Warning; a warning or
    // anything worse fails and prints its text.
    for (const test::TraceLine& line : capture.Lines())
        EXPECT_GT(line.level, TL_Warning) << line.text;
    const CameraSettings* downed = RsRef<CameraSettings>::Resolve("Gameplay/Camera/Downed").Get();
    // The default is true, so false can only have come from the sample's own text. This guards
    // against a read that quietly leaves the defaults in place.
    EXPECT_FALSE(downed->allowCameraShake);
}

}  // namespace
}  // namespace Yx
