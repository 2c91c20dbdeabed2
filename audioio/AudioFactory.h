#pragma once

namespace Vortel {

class ApplicationPlaybackSource;
class SystemPlaybackTarget;

// Makes the audio device objects. Hands out only objects whose device opened;
// the caller owns what it gets. Call from the GUI thread.
class AudioFactory {
public:
    AudioFactory() = delete;

    // A playback target on the default output device, pulling from source
    // (which may be null: the target then plays silence); null when no device
    // could be opened.
    static SystemPlaybackTarget *createCallbackTarget(ApplicationPlaybackSource *source);
};

} // namespace Vortel
