/*
 * Describes tutorial cards as loadable data and puts one card at a time on screen.
 * ShowTutorialCard looks a card up, takes down the one showing, loads its movie, fills in the
 * texts, plays the sound and then takes the holds: a session pause in single-player and a HUD
 * hide. HideTutorialCard and UnPause both give the holds back through ReleaseHolds, and m_paused
 * keeps that to once per show. A null m_movie means no card is up.
 */
#include "world/tutorial_cards.h"

#include <cstring>
#include <string_view>

#include "audio/audio_manager.h"
#include "core/trace.h"
#include "core/wstring.h"
#include "dialogue/strings/string_table_manager.h"
#include "net/current_session.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "platform/flash/kit_value.h"
#include "platform/flash/movie_view.h"
#include "resources/rs_text_record.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"
#include "ui/hud.h"
#include "ui/modal_dialog.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

// Cards share the layer of the in-game menus, under the global dialogs.
constexpr int32_t kCardLayer = 65516;
constexpr int32_t kCardTextureClass = 3;

WString CardWide(const char* text) {
    WString wide;
    if (text != nullptr)
        wide.AppendUtf8(text);
    return wide;
}

// The localised text of code; empty for no code or no text.
WString CardLineText(const LineCode& code) {
    const StringTableManager* strings = StringTableManager::Get();
    return CardWide(strings != nullptr && code.id >= 0 ? strings->GetLineCodeText(code.id) : nullptr);
}

// The view does not own its characters. The calls below pass temporaries, which last until the end
// of the full expression, so a view must not be kept beyond it.
std::u16string_view CardTextView(const WString& text) { return std::u16string_view(text.CStr(), text.Length()); }

}  // namespace

YX_RECORD_DEFINE(TutorialCard)
YX_RECORD_DEFINE(TutorialCardSet)

SoundCue TutorialCard::DefaultSoundCue() {
    SoundCue cue;
    cue.name = Name::Intern("GUI/SinglePlayer/TuteCard");
    return cue;
}

const AttributeList& TutorialCard::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TutorialCard, Object>([](AttributeDeclarer<TutorialCard>& d) {
        d.Member("CardName", &TutorialCard::cardName).SetDescription("Unique name of the TutorialCard");
        d.Member("TutorialCardTemplate", &TutorialCard::tutorialCardTemplate);
        d.Member("NameLineCode", &TutorialCard::nameLineCode);
        d.Member("InfoLineCodes", &TutorialCard::infoLineCodes);
        d.Member("CardSoundCue", &TutorialCard::cardSoundCue);
    });
}

TutorialCardSet::~TutorialCardSet() {
    for (auto& entry : tutorialCards)
        delete entry.value;
}

const AttributeList& TutorialCardSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TutorialCardSet, Object>(
        [](AttributeDeclarer<TutorialCardSet>& d) { d.Member("TutorialCards", &TutorialCardSet::tutorialCards); });
}

Rs_Descriptor& TutorialCardSet::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"TutorialCardSet",
                                    "Tcrd",
                                    "Describes a set of Tutorial Cards.",
                                    32,
                                    kRsCategoryGameData,
                                    0,
                                    1,
                                    kRsKindTextRecord,
                                    &RsRecordManager<TutorialCardSet>(kMEMTAG_Gameplay)};
    // Held in a static so that Register runs on the first call only and later calls answer the
    // same descriptor.
    static Rs_Descriptor& registered = RsTextRecord<TutorialCardSet, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_cardSetDescriptor = TutorialCardSet::StaticRsDescriptor();

// Goes by the table key; the card's own cardName is not compared.
const TutorialCard* TutorialCardSet::Find(const Name& name) const {
    TutorialCard* const* card = tutorialCards.Find(name);
    return card != nullptr ? *card : nullptr;
}

void TutorialCardSet::Add(const Name& name, TutorialCard* card) {
    // The set takes charge of card in each outcome: it replaces and frees the held one, is stored
    // under a new key, or is deleted when Set fails. After a failed Set the caller's pointer
    // dangles, so use Find to reach the card afterwards.
    if (TutorialCard** held = tutorialCards.Find(name)) {
        delete *held;
        *held = card;
        return;
    }
    if (!tutorialCards.Set(name, card))
        delete card;
}

String TutorialCardManager::MoviePath(const Name& templateName) {
    const char* name = templateName.CStr();
    // The name becomes part of a folder and a file name, so separators, ".." and a colon give an
    // empty path, which ShowTutorialCard treats as a failure. For example, "Jump" gives
    // "UI/Flash/TC_Jump/TC_Jump" and "a/b" gives an empty string.
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
        std::strstr(name, "..") != nullptr || std::strchr(name, ':') != nullptr)
        return String();
    return String::Format("UI/Flash/TC_%s/TC_%s", name, name);
}

TutorialCardManager::~TutorialCardManager() { HideTutorialCard(); }

bool TutorialCardManager::ShowTutorialCard(const Name& name) {
    if (!m_enabled)
        return false;
    const TutorialCard* card = m_lookup ? m_lookup(name) : nullptr;
    if (card == nullptr)
        return false;
    // Done after the lookup, so an unknown name leaves the current card up, while a failure from
    // here on leaves no card at all.
    HideTutorialCard();

    // A program without a Flash layer (the headless runs) draws no cards.
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return false;
    const String path = MoviePath(card->tutorialCardTemplate);
    if (path.IsEmpty()) {
        Trace::Printf(TT_Gui, TL_Warning, "tutorial card '%s': no movie for the template '%s'", name.CStr(),
                      card->tutorialCardTemplate.CStr());
        return false;
    }
    const DUIMovieRef ref = DUIMovieRef::Resolve(path.CStr());
    FlashMovieInstance* movie = flash->CreateMovie(ref, kCardTextureClass, false);
    // On failure m_movie is null and nothing below has run, so there is no focus, pause or HUD
    // hide to undo.
    m_movie = movie != nullptr ? flash->LoadMovie(true, kCardLayer, movie, ref) : nullptr;
    if (m_movie == nullptr) {
        Trace::Printf(TT_Gui, TL_Warning, "tutorial card '%s': the movie '%s' could not be loaded", name.CStr(),
                      path.CStr());
        return false;
    }
    {
        // Runs with the frame's time and takes the keys, so the player can
        // take a card down while it holds the game paused.
        OsLock lock(FlashLock());
        m_movie->updateGroup = kFlashGroupFrame;
        m_movie->takesInput = true;
        m_movie->SetVisible(true);
        if (!m_movie->transparentBackground)
            m_movie->SetTransparentBackground(true);
    }
    flash->PushInputFocus(m_movie);
    m_cardName = name;
    m_movie->SetGlobalTemplate(CardTextView(CardWide(card->tutorialCardTemplate.CStr())));
    m_movie->SetWString(Name::Intern("cardname"), CardTextView(CardLineText(card->nameLineCode)));
    for (uint32_t i = 0; i < card->infoLineCodes.Count(); ++i) {
        // The lock is taken anew for each line. The index is the line's own, so one that cannot be
        // set leaves the others in their places.
        OsLock lock(FlashLock());
        flashkit::MovieView* view = m_movie->View();
        flashkit::Value value;
        if (view != nullptr && value.SetString(CardTextView(CardLineText(card->infoLineCodes[i]))))
            view->SetVariableArray("info", i, &value, 1);
    }
    if (AudioManager* audio = AudioManager::Get())
        audio->PlaySound(card->cardSoundCue);
    m_pauseTaken = !IsMultiplayerGame();
    if (m_pauseTaken)
        UiRequestSessionPause();
    // Set in multiplayer too, where it stands for the HUD hide alone; m_pauseTaken tells whether a
    // session pause goes with it.
    m_paused = true;
    if (Hud* hud = Hud::GetLocal())
        hud->AddHider();
    return true;
}

// Call once per show: RemoveHider undoes one AddHider, so callers test m_paused first and clear it
// afterwards.
void TutorialCardManager::ReleaseHolds() {
    if (m_pauseTaken)
        ModalDialog::ReleaseSessionPauseNow();
    m_pauseTaken = false;
    if (Hud* hud = Hud::GetLocal())
        hud->RemoveHider();
}

void TutorialCardManager::HideTutorialCard() {
    if (m_movie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get()) {
        // The focus is popped while the manager still holds the movie, before ReleaseMovie gives
        // it up.
        flash->PopInputFocus(m_movie);
        OsLock lock(FlashLock());
        flash->ReleaseMovie(m_movie, false);
    }
    m_movie = nullptr;
    m_cardName = Name();
    // False after UnPause, which has already given the holds back.
    if (m_paused)
        ReleaseHolds();
    m_paused = false;
}

void TutorialCardManager::UnPause() {
    if (m_movie != nullptr && m_paused)
        ReleaseHolds();
    m_paused = false;
}

}  // namespace Yx
