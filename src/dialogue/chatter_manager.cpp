#include "dialogue/chatter_manager.h"

namespace Yx {

namespace {
ChatterIntensitySource g_intensity = nullptr;
}  // namespace

ChatterIntensitySource SetChatterIntensitySource(ChatterIntensitySource source) {
    const ChatterIntensitySource previous = g_intensity;
    g_intensity = source;
    return previous;
}

bool ChatterManager::Load(const RsRefBase& chatterTable) {
    m_table = chatterTable;
    return chatterTable.IsValid();
}

void ChatterManager::Tick(float) {
    m_handled += m_queue.Count();
    m_queue.Clear();
}

bool ChatterManager::QueueEvent(int32_t type, Entity* subject, int32_t value) {
    if (!enabled || IsBusy() || m_queue.Count() >= kMaxQueuedEvents || type < 0 || type >= kCET_Num)
        return false;
    ChatterEvent event;
    event.type = type;
    event.subject.Set(subject);
    event.value = value;
    return m_queue.PushBack(std::move(event)) >= 0;
}

bool ChatterManager::OnBeginEnemyWave(Entity* enemy) {
    const float ratio = g_intensity != nullptr ? g_intensity() : 0.0f;
    if (!(ratio > 0.0f))
        return false;
    const int32_t level = ratio > kHighIntensity ? 2 : (ratio > kMediumIntensity ? 1 : 0);
    return QueueEvent(kCET_BeginEnemyWave, enemy, level);
}

}  // namespace Yx
