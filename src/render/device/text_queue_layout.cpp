// The text queue's layouter: text with icon names between slashes,
// newlines and wrapping, turned into positioned text pieces and icon images
// line by line.
#include <algorithm>

#include "render/device/graphics_manager.h"
#include "render/device/text_layout.h"
#include "render/device/text_queue.h"

namespace Yx {

// One piece of the line being laid out.
struct TextQueue::Piece {
    const char* text = nullptr;  // into the caller's string; null for an icon
    int32_t length = 0;
    TextRect rect;  // a text piece's, at the pen
    TextureRef icon;
    float x = 0.0f;  // an icon's position in fractions of the back buffer
    float y = 0.0f;
    float scale = 1.0f;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    float width = 0.0f;  // measured, or the icon's scaled width
};

struct TextQueue::LayoutState {
    Array<Piece> pending{kMEMTAG_Graphics};
    const Font* font = nullptr;
    Color colour;
    int32_t layer = 0;
    uint32_t flags = 0;
    TextRect box;
    int32_t penX = 0;
    int32_t penY = 0;
    int32_t backWidth = 0;
    int32_t backHeight = 0;
};

namespace {

// Every measurement of the layouter: from an empty rectangle, the caller's
// flags left out.
TextRect MeasureRun(const Font& font, const char* text, int32_t count) {
    TextRect rect;
    font.MeasureText(text, count, nullptr, 0, rect);
    return rect;
}

int32_t WidthOf(const TextRect& rect) { return rect.right - rect.left; }
int32_t HeightOf(const TextRect& rect) { return rect.bottom - rect.top; }

}  // namespace

int32_t TextQueue::FindBreak(const char* text, const Font& font, int32_t available, int32_t length) {
    TextMeasure measure;
    measure.width = [](void* context, const char* run, int32_t count) {
        TextRect rect;
        static_cast<const Font*>(context)->MeasureTextLocked(run, count, nullptr, 0, rect);
        return WidthOf(rect);
    };
    measure.context = const_cast<Font*>(&font);
    // One hold of the lock for the whole search (it only measures).
    std::lock_guard<std::mutex> lock(FontLock());
    return std::clamp(FindTextBreak(text, length, available, measure), 1, std::max(length, 1));
}

void TextQueue::FinishLine(LayoutState& state) {
    float lineWidth = 0.0f;
    for (const Piece& piece : state.pending)
        lineWidth += piece.width;
    int32_t offset = 0;
    const TextRect& box = state.box;
    if (box.left < box.right && box.top < box.bottom) {
        const int32_t room = int32_t(std::clamp<int64_t>(int64_t(box.right) - box.left - int64_t(lineWidth),
                                                         INT32_MIN / 2, INT32_MAX / 2));
        if (state.flags & kTextAlignRight)
            offset = room;
        else if (state.flags & kTextCentreX)
            offset = room / 2;
    }
    for (const Piece& piece : state.pending) {
        if (piece.text != nullptr) {
            TextRect rect = piece.rect;
            rect.left += offset;
            rect.right += offset;
            AddItem(piece.text, state.font, rect, state.colour, state.layer, state.flags, piece.length, nullptr,
                    false);
            continue;
        }
        SpriteItem image;
        const float shift = state.backWidth > 0 ? float(offset) / float(state.backWidth) : 0.0f;
        image.Init(vec2(piece.x + shift, piece.y), piece.icon, vec2(piece.scale, piece.scale), piece.textureWidth,
                   piece.textureHeight, state.backWidth, state.backHeight);
        m_images[state.layer].PushBack(image);
    }
    state.pending.Clear();
}

void TextQueue::Layout(const char* text, const Font* font, const TextRect& box, const Color& colour, int32_t layer,
                       uint32_t flags) {
    font = FontOrConsole(font);
    if (text == nullptr || font == nullptr)
        return;
    const int32_t length = QueuedLength(text, -1);

    LayoutState state;
    state.font = font;
    state.colour = colour;
    state.layer = ClampLayer(layer);
    state.flags = flags;
    state.box = box;
    state.penX = box.left;
    state.penY = box.top;
    state.backWidth = GraphicsManager::GetBackBufferWidth();
    state.backHeight = GraphicsManager::GetBackBufferHeight();
    const bool wrap = (flags & kTextWrap) != 0 && box.right > 0;

    auto queuePiece = [&](const char* run, int32_t count, const TextRect& measured) {
        Piece piece;
        piece.text = run;
        piece.length = count;
        piece.rect = {measured.left + state.penX, measured.top + state.penY, measured.right + state.penX,
                      measured.bottom + state.penY};
        piece.width = float(WidthOf(measured));
        state.pending.PushBack(piece);
    };
    // The line so far is aligned in the box where it stands, then the pen
    // moves to the next line's start and the box's top follows it.
    auto newLine = [&](int32_t height) {
        FinishLine(state);
        state.penX = box.left;
        state.penY += height > 0 ? height : font->Height();
        state.box.top = state.penY;
    };
    int32_t runStart = 0;
    // A run too wide for the rest of the line: its first part ends the line
    // and the scan goes on after it. Every part takes at least one byte.
    auto breakRun = [&](int32_t end) {
        const int32_t part = FindBreak(text + runStart, *font, box.right - state.penX, end - runStart);
        const TextRect measured = MeasureRun(*font, text + runStart, part);
        queuePiece(text + runStart, part, measured);
        newLine(HeightOf(measured));
        runStart += part;
    };

    bool markupSeen = false;
    int32_t open = -1;
    int32_t at = 0;
    while (at < length) {
        const char c = text[at];
        if (c == '/') {
            if (open < 0) {
                open = at++;
                continue;
            }
            markupSeen = true;
            const TextureRef icon = FindTextIcon(text + open + 1, at - open - 1);
            const Texture* texture = icon.IsValid() ? icon.GetOrLoad() : nullptr;
            if (texture == nullptr || texture->height == 0) {
                // An unknown name stays in the text, slashes and all.
                open = -1;
                ++at;
                continue;
            }
            const int32_t runLength = open - runStart;
            const TextRect run = MeasureRun(*font, text + runStart, runLength);
            if (wrap && runLength > 0 && state.penX + WidthOf(run) > box.right) {
                breakRun(open);
                at = runStart;
                open = -1;
                continue;
            }
            if (runLength > 0) {
                queuePiece(text + runStart, runLength, run);
                state.penX += WidthOf(run);
            }
            const float scale = float(font->Height()) / float(texture->height);
            const float scaledWidth = float(texture->width) * scale;
            if (wrap && state.penX > box.left && float(state.penX) + scaledWidth > float(box.right))
                newLine(HeightOf(run));
            state.penX += int32_t(scaledWidth / 4.0f);
            Piece piece;
            piece.icon = icon;
            piece.x = state.backWidth > 0 ? float(state.penX) / float(state.backWidth) : 0.0f;
            piece.y = state.backHeight > 0 ? float(state.penY) / float(state.backHeight) : 0.0f;
            piece.scale = scale;
            piece.textureWidth = int32_t(texture->width);
            piece.textureHeight = int32_t(texture->height);
            piece.width = scaledWidth;
            state.pending.PushBack(piece);
            state.penX += int32_t(scaledWidth);
            runStart = at + 1;
            open = -1;
            ++at;
            continue;
        }
        if (c == '\n' && markupSeen) {
            const TextRect run = MeasureRun(*font, text + runStart, at - runStart);
            if (wrap && state.penX + WidthOf(run) > box.right && at > runStart) {
                breakRun(at + 1);
                at = runStart;
                open = -1;
                continue;
            }
            if (at > runStart)
                queuePiece(text + runStart, at - runStart, run);
            newLine(HeightOf(run));
            runStart = at + 1;
            // An icon name does not span lines.
            open = -1;
            ++at;
            continue;
        }
        ++at;
    }
    if (!markupSeen) {
        AddItem(text, font, box, colour, layer, flags, length, nullptr, false);
        return;
    }
    while (runStart < length) {
        const TextRect rest = MeasureRun(*font, text + runStart, length - runStart);
        if (wrap && state.penX + WidthOf(rest) > box.right) {
            breakRun(length);
            continue;
        }
        queuePiece(text + runStart, length - runStart, rest);
        break;
    }
    FinishLine(state);
}

}  // namespace Yx
