/*
 * Supplies the fallback bodies of the optional texture calls (loading from a file fails, change
 * handlers are ignored) and pairs the configuration's renderer reference between constructor and
 * destructor.
 */
#include "platform/flash/kit_renderer.h"

namespace Yx::flashkit {

bool Texture::InitFromFile(const char*) { return false; }

void Texture::AddChangeHandler(TextureChangeHandler*) {}

void Texture::RemoveChangeHandler(TextureChangeHandler*) {}

RenderConfig::RenderConfig(Renderer* renderer, uint32_t flags) : m_renderer(renderer), m_flags(flags) {
    if (m_renderer != nullptr)
        m_renderer->AddRef();
}

RenderConfig::~RenderConfig() {
    if (m_renderer != nullptr)
        m_renderer->Release();
}

}  // namespace Yx::flashkit
