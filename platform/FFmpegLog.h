#ifndef VORTEL_PLATFORM_FFMPEGLOG_H
#define VORTEL_PLATFORM_FFMPEGLOG_H

// Routes FFmpeg's own log through one callback that passes on errors only,
// each as a whole line prefixed "FFmpeg: ", so its chatter never mixes with
// the program's diagnostics. Safe to call from any thread, any number of times.

namespace Vortel {
namespace Platform {

void installFFmpegLog();

// A codec's own words for its last error. A codec context whose `opaque`
// points at one keeps there the last error line the codec logged, so that a
// failure can be reported in them. Filled on the thread that drives the
// codec; one codec context per record.
struct CodecErrorLine {
    char text[256] = {};
};

}
}

struct AVCodecContext;

namespace Vortel {
namespace Platform {

// Makes the context keep its error lines in `line` (or stop, with null).
void keepCodecErrors(AVCodecContext *context, CodecErrorLine *line);

}
}

#endif
