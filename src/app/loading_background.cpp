#include "app/loading_background.h"

#include "core/random_generator.h"
#include "core/timer.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

namespace {

LoadingBackgroundSources g_sources;

uint32_t ChooseFromSets(const LoadingBackgroundSets& sets, bool playedTutorial, bool campaignFinished,
                        uint32_t nextLevelId) {
    if (!playedTutorial)
        return sets.backgroundSets.IsEmpty() || sets.backgroundSets[0].IsEmpty() ? kRsNullRef
                                                                                 : sets.backgroundSets[0][0];
    uint32_t start = 0;
    if (g_sources.sessionStartValue == nullptr || !g_sources.sessionStartValue(&start))
        start = uint32_t(TimerClock::System().cycleCounter());
    RandomGenerator random(start);
    const uint32_t index = campaignFinished ? kCampaignFinishedBackgroundSet : nextLevelId;
    if (index >= sets.backgroundSets.Count() || sets.backgroundSets[index].IsEmpty())
        return kRsNullRef;
    const Array<uint32_t>& set = sets.backgroundSets[index];
    return set[random.Next() % set.Count()];
}

}  // namespace

LoadingBackgroundSources SetLoadingBackgroundSources(const LoadingBackgroundSources& sources) {
    const LoadingBackgroundSources previous = g_sources;
    g_sources = sources;
    return previous;
}

uint32_t ChooseLoadingBackground(bool playedTutorial, bool campaignFinished, uint32_t nextLevelId) {
    const LoadingBackgroundSets* sets = g_sources.backgroundSets != nullptr ? g_sources.backgroundSets() : nullptr;
    const uint32_t chosen =
        sets != nullptr ? ChooseFromSets(*sets, playedTutorial, campaignFinished, nextLevelId) : kRsNullRef;
    if (chosen != kRsNullRef)
        return chosen;
    return g_sources.resolveTexture != nullptr ? g_sources.resolveTexture(kDefaultLoadingBackground) : kRsNullRef;
}

}  // namespace Yx
