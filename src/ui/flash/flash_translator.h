// FlashTranslator: offered every text a movie's text field shows. A key
// "*" + a line-code name (12 to 14 characters, a digit sixth) becomes the
// line's text with the markup (flash_markup.h) applied, and any other key
// whose markup changes its length is replaced by the markup's result; the
// field keeps its own text otherwise.
//
// Ownership: the kit state owns it; the loader borrows it. Called under the
// Flash lock, on the thread that loads or advances the movie.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_handlers.h"

namespace Yx {

class FlashTranslator final : public flashkit::Translator {
public:
    // The capability word the kit keeps for the translator.
    static constexpr uint32_t kCapabilities = 6;

    uint32_t Capabilities() const override { return kCapabilities; }
    bool Translate(std::u16string_view key, flashkit::TranslationResult& result) override;
};

}  // namespace Yx
