/*
 * Stores the unowned source and an atomic output gain that starts at 1.0; being ready just means
 * being open.
 */
#include "audioio/SystemPlaybackTarget.h"

namespace Vortel {

SystemPlaybackTarget::SystemPlaybackTarget(ApplicationPlaybackSource *source)
    : QObject(nullptr), m_source(source), m_outputGain(1.0f)
{
}

SystemPlaybackTarget::~SystemPlaybackTarget() = default;

bool SystemPlaybackTarget::isReady() const
{
    return isTargetOpen();
}

void SystemPlaybackTarget::setOutputGain(float gain)
{
    // Relaxed order is enough because no other data is published along with the gain.
    m_outputGain.store(gain, std::memory_order_relaxed);
}

} // namespace Vortel
