#ifndef VORTEL_PLATFORM_FFMPEGLOG_H
#define VORTEL_PLATFORM_FFMPEGLOG_H

// Routes FFmpeg's own log through one callback that passes on errors only,
// each as a whole line prefixed "FFmpeg: ", so its chatter never mixes with
// the program's diagnostics. Safe to call from any thread, any number of times.

namespace Vortel {
namespace Platform {

void installFFmpegLog();

}
}

#endif
