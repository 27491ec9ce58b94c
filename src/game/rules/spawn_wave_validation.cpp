// SpawnManagerAttributes::Validate: the wave-data errors the spawn manager
// must survive. Each would otherwise make it loop for ever, divide by zero,
// index past a list or spawn without bound.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "core/trace.h"
#include "game/rules/spawn_wave_data.h"

namespace Yx {

namespace {

// Logs each error as it is found and counts it, so a failed check does not stop the ones after it.
// The resource name is kept as a pointer, not copied: the caller's string must outlive the report.
class WaveDataReport {
public:
    explicit WaveDataReport(const char* resource) : m_resource(resource != nullptr ? resource : "") {}

    // The format string is argument 2 for the compiler's check because the hidden this pointer is
    // argument 1.
    void Error(const char* format, ...) YX_PRINTF_FORMAT(2, 3) {
        // A message longer than 255 characters is cut here, not written past the buffer.
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        Trace::Printf(TT_Gameplay, TL_Error, "%s: %s", m_resource, text);
        ++m_count;
    }
    uint32_t Count() const { return m_count; }

    // A duration or intensity: finite and not negative.
    void Amount(const char* what, float value) {
        // NaN compares false with everything, so the test for below 0 would let it through alone;
        // isfinite stops it and both infinities. 0 itself passes.
        if (!std::isfinite(value) || value < 0.0f)
            Error("%s is %g, not a finite number of 0 or more", what, double(value));
    }

private:
    const char* m_resource;
    uint32_t m_count = 0;
};

// An index check proves only that a group exists; this one makes sure the group holds at least one
// name. An empty outer list is no error here.
void CheckNameGroups(WaveDataReport& report, const char* what, const Array<Array<Name>>& groups) {
    for (uint32_t i = 0; i < groups.Count(); ++i)
        if (groups[i].IsEmpty())
            report.Error("%s[%u] is empty", what, i);
}

// -1 is any group; anything else must index one.
void CheckWaveGroupIndex(WaveDataReport& report, const char* where, const char* what, int32_t index, uint32_t count) {
    // With 3 groups, -1, 0, 1 and 2 pass while 3 and -2 are reported. With no groups only -1
    // passes.
    if (index != -1 && (index < 0 || uint32_t(index) >= count))
        report.Error("%s: %s %d is outside its %u groups", where, what, index, count);
}

bool HasWaveDefinition(const Array<WaveDefinition>& definitions, const Name& name) {
    for (const WaveDefinition& definition : definitions)
        if (definition.waveName == name)
            return true;
    return false;
}

}  // namespace

// Returns the number of errors logged, 0 when the data passes, and changes nothing in the
// attributes.
uint32_t SpawnManagerAttributes::Validate(const char* resourceName) const {
    WaveDataReport report(resourceName);
    report.Amount("MaxIntensityInitial", maxIntensityInitial);
    report.Amount("MaxIntensityFinal", maxIntensityFinal);
    report.Amount("PerPlayerIntensityScale", perPlayerIntensityScale);
    report.Amount("CalmDurationBeginning", calmDurationBeginning);
    report.Amount("DefaultCalmDuration", defaultCalmDuration);
    report.Amount("PostFinalWaveDuration", postFinalWaveDuration);
    CheckNameGroups(report, "SpawnPositionGroups", spawnPositionGroups);
    CheckNameGroups(report, "DefenseTargetGroups", defenseTargetGroups);

    // Prefix shared by the messages of one sub-wave. It holds at most 159 characters and the
    // longest suffix added below is 20 (" Enemies[" with a ten-digit index and the bracket), so
    // the 200 of what are enough.
    char where[160];
    for (uint32_t d = 0; d < waveDefinitions.Count(); ++d) {
        const WaveDefinition& definition = waveDefinitions[d];
        for (uint32_t s = 0; s < definition.subWaves.Count(); ++s) {
            const SubWave& subWave = definition.subWaves[s];
            std::snprintf(where, sizeof where, "WaveDefinitions[%u] '%s' SubWaves[%u]", d, definition.waveName.CStr(),
                          s);
            char what[200];
            std::snprintf(what, sizeof what, "%s IntensityPercent", where);
            report.Amount(what, subWave.intensityPercent);
            std::snprintf(what, sizeof what, "%s EnemySpawnRate", where);
            report.Amount(what, subWave.enemySpawnRate);
            std::snprintf(what, sizeof what, "%s InitialSpawnDelay", where);
            report.Amount(what, subWave.initialSpawnDelay);
            // Set once one enemy has a finite cost above 0. Costs of 0 and 2 pass; a sub-wave with
            // only costs of 0 is reported after the loop.
            bool counted = false;
            for (uint32_t e = 0; e < subWave.enemies.Count(); ++e) {
                const EnemyInfo& enemy = subWave.enemies[e];
                std::snprintf(what, sizeof what, "%s Enemies[%u]", where, e);
                // Tested first so that an infinite cost, which is also above 0, cannot mark the
                // sub-wave as counted.
                if (!std::isfinite(enemy.intensityCost))
                    report.Error("%s: IntensityCost %g is not a finite number", what, double(enemy.intensityCost));
                else if (enemy.intensityCost > 0.0f)
                    counted = true;
                CheckWaveGroupIndex(report, what, "SpawnPositionGroup", enemy.spawnPositionGroup,
                                    spawnPositionGroups.Count());
                CheckWaveGroupIndex(report, what, "DefenseTargetGroup", enemy.defenseTargetGroup,
                                    defenseTargetGroups.Count());
            }
            // An empty sub-wave also leaves counted false, so it is tested first and gets one
            // error rather than two.
            if (subWave.enemies.IsEmpty())
                report.Error("%s has no enemies", where);
            else if (!counted)
                report.Error("%s has no enemy with an IntensityCost above 0", where);
        }
    }

    if (waves.IsEmpty())
        report.Error("Waves is empty");
    for (uint32_t w = 0; w < waves.Count(); ++w) {
        const WaveIndexList& list = waves[w];
        // Only finiteness is asked of this delay: unlike the durations checked through Amount, it
        // may be negative.
        if (!std::isfinite(list.postWaveDelay))
            report.Error("Waves[%u] PostWaveDelay %g is not a finite number", w, double(list.postWaveDelay));
        if (list.potentialWaves.IsEmpty()) {
            report.Error("Waves[%u] has no PotentialWaves", w);
            // Without candidates the total would stay 0 and the weights check would report the
            // same cause again.
            continue;
        }
        // Summed as the draw sums them.
        float total = 0.0f;
        for (uint32_t i = 0; i < list.potentialWaves.Count(); ++i) {
            const WaveIndex& candidate = list.potentialWaves[i];
            // A NaN or infinite weight leaves the total non-finite, so the test after the loop
            // catches it without one per candidate. Weights 0 and 2 pass with a total of 2; 0 and
            // 0 are reported.
            total += candidate.weight;
            if (!HasWaveDefinition(waveDefinitions, candidate.waveDefinitionName))
                report.Error("Waves[%u] PotentialWaves[%u] names no WaveDefinition '%s'", w, i,
                             candidate.waveDefinitionName.CStr());
        }
        if (!std::isfinite(total) || total <= 0.0f)
            report.Error("Waves[%u]: the weights total %g, not a positive finite number", w, double(total));
    }
    return report.Count();
}

}  // namespace Yx
