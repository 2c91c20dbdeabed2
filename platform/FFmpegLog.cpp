/*
 * Installs, once per process, a log callback that writes FFmpeg messages at error level or above
 * to standard error. For codec contexts given a CodecErrorLine, it also copies the latest such
 * line into that record. keepCodecErrors attaches the record through the context's opaque field,
 * and the callback finds it there by first checking that the logging context's class is the codec
 * class.
 */
#include "FFmpegLog.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace Vortel {
namespace Platform {

namespace {

void logCallback(void *context, int level, const char *format, va_list args)
{
    // Higher FFmpeg levels are less severe, so warnings and everything below are dropped.
    if (level > AV_LOG_ERROR) return;
    va_list again;
    // The arguments are copied before the first formatting consumes them, because the line may be
    // formatted a second time for the record.
    va_copy(again, args);
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, int(sizeof(line)), &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    // A message that was only line breaks prints nothing.
    if (n == 0) {
        va_end(again);
        return;
    }
    std::cerr << "FFmpeg: " << line << std::endl;
    // Only a codec context carries a record in `opaque`, and only ours set it.
    const AVClass *const *kind = static_cast<const AVClass *const *>(context);
    // The context is cast to AVCodecContext only after its class is confirmed as the codec class.
    if (kind && *kind == avcodec_get_class()) {
        const AVCodecContext *codec = static_cast<const AVCodecContext *>(context);
        if (CodecErrorLine *keep = static_cast<CodecErrorLine *>(codec->opaque)) {
            // The line without its "[aac @ 0x...] " prefix.
            int noPrefix = 0;
            av_log_format_line2(context, level, format, again, keep->text, int(sizeof(keep->text)), &noPrefix);
            size_t k = std::strlen(keep->text);
            while (k > 0 && (keep->text[k - 1] == '\n' || keep->text[k - 1] == '\r')) keep->text[--k] = '\0';
        }
    }
    va_end(again);
}

}

void keepCodecErrors(AVCodecContext *context, CodecErrorLine *line)
{
    // A null context is ignored; a null line detaches the record.
    if (context) context->opaque = line;
}

void installFFmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(logCallback);
    });
}

}
}
