/*
 * Holds the installed queue as a plain pointer it never deletes; Get falls back to a static queue
 * whose AddText does nothing.
 */
#include "render/scene/text_queue.h"

namespace Yx {

namespace {
TextQueue g_droppingQueue;
TextQueue* g_textQueue = nullptr;
}  // namespace

TextQueue& TextQueue::Get() { return g_textQueue != nullptr ? *g_textQueue : g_droppingQueue; }

TextQueue* TextQueue::Set(TextQueue* queue) {
    TextQueue* previous = g_textQueue;
    g_textQueue = queue;
    return previous;
}

}  // namespace Yx
