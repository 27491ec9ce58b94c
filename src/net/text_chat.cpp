#include "net/text_chat.h"

namespace Yx {

namespace {
TextChat* g_chat = nullptr;
}  // namespace

TextChat* TextChat::Create() {
    if (g_chat == nullptr)
        g_chat = new TextChat;
    return g_chat;
}

TextChat* TextChat::Get() { return g_chat; }

void TextChat::Free() {
    delete g_chat;
    g_chat = nullptr;
}

void TextChat::Update(float frameTime) {
    if (frameTime > 0.0f)
        m_clock += frameTime;
}

}  // namespace Yx
