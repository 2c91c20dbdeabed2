/*
 * Builds a PortAudio playback target and returns it only when its stream opened; otherwise it
 * warns, deletes the target and returns null.
 */
#include "audioio/AudioFactory.h"

#include "audioio/PortAudioPlaybackTarget.h"

#include <iostream>

namespace Vortel {

SystemPlaybackTarget *AudioFactory::createCallbackTarget(ApplicationPlaybackSource *source)
{
    auto *target = new PortAudioPlaybackTarget(source);
    if (target->isTargetOpen()) return target;

    std::cerr << "WARNING: AudioFactory::createCallbackTarget: Failed to open PortAudio target" << std::endl;
    // A target that failed to open has no stream, so its destructor closes nothing.
    delete target;
    std::cerr << "WARNING: AudioFactory::createCallbackTarget: No suitable targets available" << std::endl;
    return nullptr;
}

} // namespace Vortel
