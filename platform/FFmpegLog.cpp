#include "FFmpegLog.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace Vortel {
namespace Platform {

namespace {

void logCallback(void *context, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, int(sizeof(line)), &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
    if (n == 0) return;
    std::cerr << "FFmpeg: " << line << std::endl;
}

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
