// Handlers for the Flash kit that record what they are given: the log, the
// command and user-event handlers, a translator over a table and an image
// creator that answers for chosen files.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/flash/kit_handlers.h"
#include "platform/flash/kit_image.h"
#include "platform/flash/movie_view.h"

namespace Yx::test {

class RecordingKitLog final : public flashkit::Log {
public:
    std::vector<std::string> lines;
    void LogMessage(const char* text) override { lines.push_back(text); }
};

class RecordingCommandHandler final : public flashkit::CommandHandler {
public:
    struct Call {
        flashkit::MovieView* view;
        std::string command;
        std::string argument;
        // The handler's depth when called (tests raise it around the
        // view's calls to show a command arrives inside them).
        int depth;
    };
    std::vector<Call> calls;
    // Run inside each call (after recording it).
    std::function<void(flashkit::MovieView*, const std::string&)> onCall;
    int depth = 0;

    void Callback(flashkit::MovieView* view, const char* command, const char* argument) override {
        calls.push_back({view, command, argument, depth});
        if (onCall)
            onCall(view, command);
    }
};

class RecordingUserEventHandler final : public flashkit::UserEventHandler {
public:
    std::vector<std::pair<flashkit::MovieView*, uint32_t>> events;
    void HandleUserEvent(flashkit::MovieView* view, const flashkit::UserEvent& event) override {
        events.push_back({view, event.kind});
    }
};

// Replaces the keys of its table; records every key it was offered.
class TableTranslator final : public flashkit::Translator {
public:
    std::map<std::u16string, std::u16string> table;
    std::vector<std::u16string> offered;
    bool Translate(std::u16string_view key, flashkit::TranslationResult& result) override {
        offered.emplace_back(key);
        const auto found = table.find(std::u16string(key));
        return found != table.end() && result.Set(found->second);
    }
};

// Answers an image over a texture of its own for the files it knows.
class ChoosingImageCreator final : public flashkit::ImageCreator {
public:
    std::vector<flashkit::ImageRequest> requests;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    // Files it serves, with the texture it makes them over.
    std::map<std::string, flashkit::Texture*> served;

    flashkit::Image* CreateImage(const flashkit::ImageRequest& request) override {
        requests.push_back(request);
        paths.emplace_back(request.path);
        names.emplace_back(request.nameText);
        const auto found = served.find(request.path);
        if (found == served.end())
            return nullptr;
        return flashkit::Image::CreateOverTexture(found->second, request.width, request.height);
    }
};

}  // namespace Yx::test
