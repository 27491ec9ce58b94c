/*
 * Declares how the programmer report, wave-bank data and marker records are read, and registers
 * these three as resource types. Each StaticRsDescriptor builds and registers its descriptor on
 * the first call, and the references further down make those calls at program start.
 * ProgrammerReportGroup has attributes but no descriptor, because it is held inside a report. The
 * report alone passes a hook to its registration, through which its events are mended.
 */
#include "audio/data/wavebank_records.h"

#include "core/memory_tag.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(AudioWavbankMarkers)
YX_RECORD_DEFINE(AudioWavebankData)
YX_RECORD_DEFINE(ProgrammerReportGroup)
YX_RECORD_DEFINE(AudioProgrammerReport)

namespace {

constexpr int kReportRequestPriority = 1000;

// The sound category, unloaded when the last reference goes.
Rs_Descriptor SoundRecordDescriptor(const char* name, const char* extension, const char* description,
                                    uint32_t hashStart, uint32_t version, RsManager* manager) {
    // The values are positional and must stay in the order of Rs_Descriptor's fields. Category,
    // unload flag and kind are the same for the three records.
    return Rs_Descriptor{name,      extension,         description,
                         hashStart, kRsCategoryAudio,  kRsFlagUnloadUnreferenced,
                         version,   kRsKindTextRecord, manager};
}

// Adapts AfterRead to the signature the text-record template takes; the stream goes unused because
// the mending needs only the report's members.
void SanitiseReport(AudioProgrammerReport& report, TextInputDataStream&) { report.AfterRead(); }

}  // namespace

const AttributeList& AudioWavbankMarkers::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AudioWavbankMarkers, Object>([](AttributeDeclarer<AudioWavbankMarkers>& d) {
        // A packed entry of 0x0025 means five markers starting at index 2 of CuePoints.
        d.Member("CueIndices", &AudioWavbankMarkers::cueIndices);
        d.Member("CuePoints", &AudioWavbankMarkers::cuePoints);
    });
}

const AttributeList& AudioWavebankData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AudioWavebankData, Object>([](AttributeDeclarer<AudioWavebankData>& d) {
        // Both lists are indexed by wave; AddVoiceBank uses only as many waves as both of them
        // cover.
        d.Member("WavNames", &AudioWavebankData::wavNames);
        d.Member("WavLengths", &AudioWavebankData::wavLengths);
    });
}

const AttributeList& ProgrammerReportGroup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ProgrammerReportGroup, Object>([](AttributeDeclarer<ProgrammerReportGroup>& d) {
        d.Member("Name", &ProgrammerReportGroup::name);
        d.Member("IDs", &ProgrammerReportGroup::ids);
    });
}

const AttributeList& AudioProgrammerReport::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AudioProgrammerReport, Object>([](AttributeDeclarer<AudioProgrammerReport>& d) {
        d.Member("Events", &AudioProgrammerReport::events);
        d.Member("Groups", &AudioProgrammerReport::groups);
        d.Member("Reverbs", &AudioProgrammerReport::reverbs);
    });
}

// Declared sizes seed the type hash (the first 32-bit layouts).
Rs_Descriptor& AudioWavbankMarkers::StaticRsDescriptor() {
    // The 24 is a fixed number rather than sizeof, whose result depends on the pointer width and
    // would change the hash seed with it.
    static Rs_Descriptor descriptor = SoundRecordDescriptor("AudioWavbankMarkers", "WvCue", "wavebank marker list", 24,
                                                            0, &RsRecordManager<AudioWavbankMarkers>(kMEMTAG_GameRsrc));
    // A static's initialiser runs once, so repeated calls do not register the type again. The
    // descriptor has to be declared first, as it is what gets registered.
    static Rs_Descriptor& registered = RsTextRecord<AudioWavbankMarkers, RsTextForm::Record>::Register(descriptor);
    return registered;
}

Rs_Descriptor& AudioWavebankData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor = SoundRecordDescriptor("AudioWavebankData", "WvDta", "wavebank list data", 24, 0,
                                                            &RsRecordManager<AudioWavebankData>(kMEMTAG_GameRsrc));
    static Rs_Descriptor& registered = RsTextRecord<AudioWavebankData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

Rs_Descriptor& AudioProgrammerReport::StaticRsDescriptor() {
    static Rs_Descriptor descriptor =
        SoundRecordDescriptor("AudioProgrammerReport", "PrRpt", "Programmer report", 36, 1,
                              &RsRecordManager<AudioProgrammerReport>(kMEMTAG_GameRsrc));
    // The hook is a template argument, so it has to be a function known at compile time.
    static Rs_Descriptor& registered =
        RsTextRecord<AudioProgrammerReport, RsTextForm::Record, &SanitiseReport>::Register(descriptor);
    return registered;
}

// These force the registration during static initialisation; without them a type would be
// registered only when something first called its accessor. Other initialisers may call the
// accessors earlier, since the descriptors are function-local statics.
[[maybe_unused]] static const Rs_Descriptor& s_markersDescriptor = AudioWavbankMarkers::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_wavebankDescriptor = AudioWavebankData::StaticRsDescriptor();
[[maybe_unused]] static const Rs_Descriptor& s_reportDescriptor = AudioProgrammerReport::StaticRsDescriptor();

// The result of Sanitise is not needed: it reports its own mends, and the event stays in the list
// either way.
void AudioProgrammerReport::AfterRead() {
    for (SoundProperties& event : events)
        event.Sanitise("Programmer report");
}

int32_t AudioProgrammerReport::FindReverb(const Name& preset) const {
    // Runs backwards so that the later of two equal names wins: with Hall 3, Cave 5, Hall 7, Hall
    // answers 7. Testing before decrementing still visits index 0 and skips the body for an empty
    // list.
    for (uint32_t i = reverbs.Count(); i-- > 0;)
        if (reverbs[i].Get<0>() == preset)
            return reverbs[i].Get<1>();
    return -1;
}

void ProgrammerReportName(const char* project, String& out) {
    // The name carries no extension; that is part of the type's descriptor (PrRpt).
    out.Printf("Audio/Soundbanks/%s/%s_%s", project, project, "Win");
}

void RequestProgrammerReport(const RsRef<AudioProgrammerReport>& report) {
    // With no instance manager nothing is requested, and the caller is not told.
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !report.IsValid())
        return;
    manager->RequestInstance(report.Row(), AudioProgrammerReport::StaticRsDescriptor(), kReportRequestPriority, false,
                             false, false);
}

}  // namespace Yx
