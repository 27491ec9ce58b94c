#include "dialogue/chatter_manager.h"

#include "core/seam_registry.h"
#include "core/trace.h"
#include "dialogue/co_voice.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {
ChatterIntensitySource g_intensity = nullptr;
}  // namespace

ChatterIntensitySource SetChatterIntensitySource(ChatterIntensitySource source) {
    const ChatterIntensitySource previous = g_intensity;
    g_intensity = source;
    return previous;
}
YX_SEAM("SetChatterIntensitySource", "dialogue", g_intensity != nullptr);

bool ChatterManager::Load(const ChatterRef& chatterTable) {
    m_table = chatterTable;
    if (!chatterTable.IsValid())
        return false;
    const Chatter* table = chatterTable.Get();
    if (table == nullptr) {
        Trace::Printf(TT_Gameplay, TL_Error, "the mission's chatter table does not load");
        return false;
    }
    Trace::Printf(TT_Gameplay, TL_Info, "chatter table: %u lines, %u delays", table->LineCount(),
                  table->frequencies.Count());
    return true;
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

bool ChatterManager::QueuePairEvent(int32_t type, Entity* subject, Entity* other, int32_t value) {
    if (!QueueEvent(type, subject, value))
        return false;
    m_queue[m_queue.Count() - 1].other.Set(other);
    return true;
}

bool ChatterManager::OnAttacking(Entity* speaker, Entity* target, int32_t chatterType) {
    if (Entity::GetComponent(speaker, CoVoiceBase::StaticType()) == nullptr ||
        Entity::GetComponent(target, CoVoiceBase::StaticType()) == nullptr)
        return false;
    return QueuePairEvent(kCET_Attacking, speaker, target, chatterType);
}

bool ChatterManager::OnEmplacementKill(Entity* emplacement, Entity* other, ChatterEmplacementType type) {
    if (!enabled || IsBusy() || m_queue.Count() >= kMaxQueuedEvents)
        return false;
    if (other == nullptr)
        return true;
    return QueuePairEvent(kCET_Killed, emplacement, other, int32_t(type));
}

bool ChatterManager::OnBeginEnemyWave(Entity* enemy) {
    const float ratio = g_intensity != nullptr ? g_intensity() : 0.0f;
    if (!(ratio > 0.0f))
        return false;
    const int32_t level = ratio > kHighIntensity ? 2 : (ratio > kMediumIntensity ? 1 : 0);
    return QueueEvent(kCET_BeginEnemyWave, enemy, level);
}

}  // namespace Yx
