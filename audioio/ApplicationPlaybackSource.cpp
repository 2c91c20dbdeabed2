/*
 * Gives the source interface its destructor and a do-nothing overload notification.
 */
#include "audioio/ApplicationPlaybackSource.h"

namespace Vortel {

ApplicationPlaybackSource::~ApplicationPlaybackSource() = default;

void ApplicationPlaybackSource::audioProcessingOverload()
{
}

} // namespace Vortel
