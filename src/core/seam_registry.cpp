/*
 * Gathers statically constructed registrations into one list and reports which slots are filled.
 * Each constructor pushes its object onto a lock-free linked list; RegisteredSeams copies the list
 * into a sorted vector, TakeSeamCensus calls each filled function, and the line builders turn the
 * entries into text. Nothing is ever unlinked, so a registration must outlive every later walk.
 */
#include "core/seam_registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/trace.h"

namespace Yx {

namespace {

// A list threaded through the registrations themselves: static initialisers
// on any thread push without a lock or an allocation.
std::atomic<const SeamRegistration*>& Head() {
    // A function-local static is initialised by the first push, whichever source file's
    // initialisers run first.
    static std::atomic<const SeamRegistration*> head{nullptr};
    return head;
}

}  // namespace

SeamRegistration::SeamRegistration(const char* name_, const char* owner_, FilledFn filled_, bool optional_) noexcept
    : name(name_), owner(owner_), filled(filled_), optional(optional_) {
    std::atomic<const SeamRegistration*>& head = Head();
    m_next = head.load(std::memory_order_relaxed);
    // A failed exchange reloads m_next with the current head, so the body stays empty. The release
    // order pairs with the acquire load in RegisteredSeams, which therefore sees complete
    // registrations.
    while (!head.compare_exchange_weak(m_next, this, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

std::vector<const SeamRegistration*> RegisteredSeams() {
    std::vector<const SeamRegistration*> seams;
    for (const SeamRegistration* seam = Head().load(std::memory_order_acquire); seam != nullptr; seam = seam->m_next)
        seams.push_back(seam);
    std::sort(seams.begin(), seams.end(), [](const SeamRegistration* a, const SeamRegistration* b) {
        const int byName = std::strcmp(a->name, b->name);
        return byName != 0 ? byName < 0 : std::strcmp(a->owner, b->owner) < 0;
    });
    return seams;
}

std::vector<SeamCensusEntry> TakeSeamCensus() {
    std::vector<SeamCensusEntry> census;
    for (const SeamRegistration* seam : RegisteredSeams())
        census.push_back({seam->name, seam->owner, seam->filled(), seam->optional});
    return census;
}

std::string SeamCensusLine(const std::vector<SeamCensusEntry>& census) {
    std::string names;
    size_t unfilled = 0;
    for (const SeamCensusEntry& entry : census) {
        if (entry.filled || entry.optional)
            continue;
        ++unfilled;
        names += ' ';
        names += entry.name;
    }
    return "Seam census: " + std::to_string(census.size()) + " seams, " + std::to_string(unfilled) +
           " unfilled:" + names;
}

std::string SeamCensusNamesLine(const std::vector<SeamCensusEntry>& census) {
    std::string line = "Seam census names:";
    for (const SeamCensusEntry& entry : census) {
        line += ' ';
        line += entry.name;
    }
    return line;
}

void LogSeamCensus() {
    if (TraceTag::GetLevel(TT_Default) < TL_Spam)
        return;
    // The names go in pieces that fit a log line.
    const std::string line = SeamCensusLine(TakeSeamCensus());
    constexpr size_t kPiece = 400;
    size_t at = 0;
    while (at < line.size()) {
        // Searching back from at + 400 ends a piece just before a space. That space opens the next
        // piece, which is why the "(more):" prefix has none of its own.
        size_t end = at + kPiece < line.size() ? line.rfind(' ', at + kPiece) : line.size();
        // The only space found may be the one at the piece's own start; cutting there would loop
        // forever, so an overlong name is split instead.
        if (end == std::string::npos || end <= at)
            end = std::min(line.size(), at + kPiece);
        Trace::Printf(TT_Default, TL_Spam, "%s%.*s", at == 0 ? "" : "Seam census (more):", int(end - at),
                      line.c_str() + at);
        at = end;
    }
}

}  // namespace Yx
