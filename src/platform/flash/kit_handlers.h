// The program's handlers the kit calls: the log, the translator, the image
// creator, the command and user-event handlers; and the input events the
// program hands a view.
//
// The kit borrows every handler: each must outlive the loaders, definitions
// and views it is given to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/trace.h"  // YX_PRINTF_FORMAT
#include "platform/flash/kit_array.h"

namespace Yx::flashkit {

class Image;
class MovieView;

// ---- Input events.
enum EventKind : uint32_t {
    kEventMouseMove = 1,
    kEventMouseDown = 2,
    kEventMouseUp = 3,
    kEventMouseWheel = 4,
    kEventKeyDown = 5,
    kEventKeyUp = 6,
};

// One record for every kind: the mouse kinds use x, y (client pixels),
// wheelLines and button (0 left, 1 right, 2 middle); the key kinds use
// keyCode, charCode and word (the window message's word).
struct Event {
    uint32_t kind = 0;
    uint8_t flags = 0;
    int32_t x = 0;
    int32_t y = 0;
    float wheelLines = 0.0f;
    uint32_t button = 0;
    uint32_t keyCode = 0;
    uint8_t charCode = 0;
    uint32_t word = 0;

    static Event Mouse(uint32_t kind, int32_t x, int32_t y, uint32_t button = 0) {
        Event event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.button = button;
        return event;
    }
    static Event Key(uint32_t kind, uint32_t keyCode, uint8_t charCode = 0, uint32_t word = 0) {
        Event event;
        event.kind = kind;
        event.keyCode = keyCode;
        event.charCode = charCode;
        event.word = word;
        return event;
    }
};

// ---- The log. Without one, the kit's messages are discarded.
class Log {
public:
    virtual ~Log() = default;
    // One line, without a line break.
    virtual void LogMessage(const char* text) = 0;
};

// ---- Text translation: every text a text field shows is offered.
class TranslationResult {
public:
    // False when memory runs out (the result is then left empty).
    bool Set(std::u16string_view text);
    bool SetUtf8(std::string_view text);
    std::u16string_view Text() const { return m_text.View(); }

private:
    KitString16 m_text;
};

class Translator {
public:
    virtual ~Translator() = default;
    // A word the kit keeps for the translator.
    virtual uint32_t Capabilities() const { return 0; }
    // Answers whether result replaces key; otherwise the field keeps key.
    virtual bool Translate(std::u16string_view key, TranslationResult& result) = 0;
};

// ---- Images a description loads from a file.
enum ImageRequestKind : uint32_t {
    kImageFromFile = 1,
};

struct ImageRequest {
    uint32_t kind = kImageFromFile;
    const char* path = "";      // the file the description names
    const char* nameText = "";  // the movie's name: its file name without folders and extension
    uint32_t width = 0;         // the size the description gives (pixels)
    uint32_t height = 0;
    uint32_t color = 0;  // the colour it gives (0xAARRGGBB)
};

class ImageCreator {
public:
    virtual ~ImageCreator() = default;
    // An image with one reference for the kit, or null to decline: then the
    // kit makes a solid image of the request's size and colour.
    virtual Image* CreateImage(const ImageRequest& request) = 0;
};

// ---- What movies send. Both are called synchronously inside the view's
// Advance or HandleEvent, with a reference on the view held meanwhile.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual void Callback(MovieView* view, const char* command, const char* argument) = 0;
};

struct UserEvent {
    uint32_t kind = 0;
};

class UserEventHandler {
public:
    virtual ~UserEventHandler() = default;
    virtual void HandleUserEvent(MovieView* view, const UserEvent& event) = 0;
};

// Formats one line into a bounded buffer (longer lines are cut) and hands
// it to log; nothing when log is null.
void LogLine(Log* log, const char* format, ...) YX_PRINTF_FORMAT(2, 3);

}  // namespace Yx::flashkit
