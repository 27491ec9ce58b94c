/*
 * Picks one texture through the three replaceable function pointers in g_sources: the record of
 * picture sets, the start value for the generator and the lookup by name. ChooseLoadingBackground
 * fetches the record and ChooseFromSets picks a set and then a picture in it. An invalid result at
 * any point falls through to the default picture's name. The record type is registered with the
 * resource system during static initialisation, and its attribute list ties the field to the name
 * "BackgroundSets".
 */
#include "app/loading_background.h"

#include "core/random_generator.h"
#include "core/timer.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "resources/rs_text_record.h"

namespace Yx {

YX_RECORD_DEFINE(LoadingBackgroundSets)

const AttributeList& LoadingBackgroundSets::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LoadingBackgroundSets, Object>([](AttributeDeclarer<LoadingBackgroundSets>& d) {
        d.Member("BackgroundSets", &LoadingBackgroundSets::backgroundSets);
    });
}

// The declared size seeds the type hash; it and the version are those the
// type's munged files carry.
Rs_Descriptor& LoadingBackgroundSets::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"LoadingBackgroundSets",
                                    "LdBg",
                                    "Loading screen pictures by player progress",
                                    12,
                                    kRsCategoryGameData,
                                    0,
                                    1,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LoadingBackgroundSets>(kMEMTAG_Level)};
    // A static reference, so Register runs once however often the descriptor is asked for.
    static Rs_Descriptor& registered = RsTextRecord<LoadingBackgroundSets, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Forces the registration at program start instead of at the first caller; nothing reads the
// variable itself.
[[maybe_unused]] static const Rs_Descriptor& s_backgroundSetsDescriptor = LoadingBackgroundSets::StaticRsDescriptor();

namespace {

const LoadingBackgroundSets* LoadBackgroundSets() {
    return RsRef<LoadingBackgroundSets>::Resolve(kLoadingBackgroundSetsName).Get();
}

// Every peer of a session holds the same set-up, so they choose alike.
bool SessionStartValue(uint32_t* value) {
    const GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    *value = session->Setup().Game().userValue;
    return true;
}

TextureRef ResolveTexture(const char* name) { return TextureRef::Resolve(name); }

LoadingBackgroundSources g_sources{&LoadBackgroundSets, &SessionStartValue, &ResolveTexture};

TextureRef ChooseFromSets(const LoadingBackgroundSets& sets, bool playedTutorial, bool campaignFinished,
                          uint32_t nextLevelId) {
    // Before the tutorial the choice is fixed, the first picture of set 0, and no generator is
    // needed.
    if (!playedTutorial)
        return sets.backgroundSets.IsEmpty() || sets.backgroundSets[0].IsEmpty() ? TextureRef()
                                                                                 : sets.backgroundSets[0][0];
    uint32_t start = 0;
    // Outside a session no peer has to agree, so the cycle counter is enough to vary the picture.
    if (g_sources.sessionStartValue == nullptr || !g_sources.sessionStartValue(&start))
        start = uint32_t(TimerClock::System().cycleCounter());
    RandomGenerator random(start);
    const uint32_t index = campaignFinished ? kCampaignFinishedBackgroundSet : nextLevelId;
    // Guards both the index and the modulo below, which would divide by zero on an empty set. With
    // five sets, a finished campaign asks for index 5 and gets the default picture.
    if (index >= sets.backgroundSets.Count() || sets.backgroundSets[index].IsEmpty())
        return TextureRef();
    const Array<TextureRef>& set = sets.backgroundSets[index];
    // A draw of 7 from a set of three gives 7 % 3 = 1, the second picture.
    return set[random.Next() % set.Count()];
}

}  // namespace

LoadingBackgroundSources SetLoadingBackgroundSources(const LoadingBackgroundSources& sources) {
    // The old sources are handed back so that a caller can restore them later.
    const LoadingBackgroundSources previous = g_sources;
    g_sources = sources;
    return previous;
}

TextureRef ChooseLoadingBackground(bool playedTutorial, bool campaignFinished, uint32_t nextLevelId) {
    const LoadingBackgroundSets* sets = g_sources.backgroundSets != nullptr ? g_sources.backgroundSets() : nullptr;
    const TextureRef chosen =
        sets != nullptr ? ChooseFromSets(*sets, playedTutorial, campaignFinished, nextLevelId) : TextureRef();
    if (chosen.IsValid())
        return chosen;
    return g_sources.resolveTexture != nullptr ? g_sources.resolveTexture(kDefaultLoadingBackground) : TextureRef();
}

}  // namespace Yx
