#include "MediaEncoder.h"

#include "FFmpegLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace Vortel {
namespace Platform {

namespace {

const AVCodec *aacEncoder()
{
    return avcodec_find_encoder_by_name("aac");
}

// The encoder's own answer: whether it opens for this rate and count.
bool encoderOpens(const AVCodec *codec, int sampleRate, int channelCount)
{
    if (!codec || channelCount <= 0 || channelCount > 64 || sampleRate <= 0) return false;
    AVCodecContext *context = avcodec_alloc_context3(codec);
    if (!context) return false;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = sampleRate;
    context->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&context->ch_layout, channelCount);
    const bool opens = avcodec_open2(context, codec, nullptr) >= 0;
    avcodec_free_context(&context);
    return opens;
}

// The encoder refuses a whole frame for one sample that is not finite, and
// the file with it: a NaN becomes silence and an infinity full scale.
inline float encodableSample(float x)
{
    if (std::isfinite(x)) return x;
    if (std::isnan(x)) return 0.0f;
    return x > 0.0f ? 1.0f : -1.0f;
}

bool rateSupported(const AVCodec *codec, int sampleRate)
{
    if (!codec || !codec->supported_samplerates) return false;
    for (const int *r = codec->supported_samplerates; *r != 0; ++r) {
        if (*r == sampleRate) return true;
    }
    return false;
}

}

class MediaEncoder::Impl
{
public:
    ~Impl() { release(); }

    OSStatus create(const QByteArray &localPath, int sampleRate, int channelCount);
    OSStatus write(const float *interleaved, uint32_t frames);
    OSStatus finish();

    void release()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int channels = 0;
    int fill = 0;            // frames waiting in the encoder frame
    int64_t pts = 0;
    OSStatus failure = noError; // sticky: once writing failed the file is lost

private:
    OSStatus encode(AVFrame *f);
};

OSStatus MediaEncoder::Impl::create(const QByteArray &localPath, int sampleRate, int channelCount)
{
    installFFmpegLog();
    if (format) return badState;

    OSStatus status = MediaEncoder::checkFormat(sampleRate, channelCount);
    if (status != noError) return status;
    const AVCodec *encoder = aacEncoder();
    channels = channelCount;

    if (avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr) < 0 || !format) {
        format = nullptr;
        return unsupportedDataFormat;
    }
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!stream || !codec || !packet || !frame) return outOfMemory;

    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sampleRate;
    codec->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&codec->ch_layout, channelCount);
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(codec, encoder, nullptr) < 0) return unsupportedDataFormat;
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) return outOfMemory;
    stream->time_base = codec->time_base;

    frame->format = codec->sample_fmt;
    frame->sample_rate = sampleRate;
    frame->nb_samples = codec->frame_size > 0 ? codec->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
        return outOfMemory;
    }

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = QByteArray("file:") + localPath;
    int err = avio_open2(&format->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        format->pb = nullptr;
        return err == AVERROR(ENOMEM) ? outOfMemory : ioFailure;
    }
    // The edit list that says where the encoder's priming and padding end is
    // counted in the movie's time scale: at the sample rate, the decoded
    // length comes out exact instead of rounded to a millisecond.
    AVDictionary *muxerOptions = nullptr;
    av_dict_set_int(&muxerOptions, "movie_timescale", sampleRate, 0);
    err = avformat_write_header(format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0) return ioFailure;
    return noError;
}

OSStatus MediaEncoder::Impl::encode(AVFrame *f)
{
    int err = avcodec_send_frame(codec, f);
    if (err == AVERROR(ENOMEM)) return outOfMemory;
    if (err < 0) return invalidData;
    for (;;) {
        err = avcodec_receive_packet(codec, packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
        if (err == AVERROR(ENOMEM)) return outOfMemory;
        if (err < 0) return invalidData;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        err = av_interleaved_write_frame(format, packet);
        if (err < 0) return ioFailure;
    }
    // Buffered output reports a failed write (a full disc) only here.
    if (format->pb && format->pb->error < 0) return ioFailure;
    return noError;
}

OSStatus MediaEncoder::Impl::write(const float *interleaved, uint32_t frames)
{
    if (!format) return badState;
    if (failure != noError) return failure;
    const int block = frame->nb_samples;
    uint32_t done = 0;
    while (done < frames) {
        if (fill == 0 && av_frame_make_writable(frame) < 0) return failure = outOfMemory;
        const int n = int(std::min<uint32_t>(uint32_t(block - fill), frames - done));
        for (int c = 0; c < channels; ++c) {
            float *plane = reinterpret_cast<float *>(frame->extended_data[c]) + fill;
            const float *src = interleaved + size_t(done) * size_t(channels) + size_t(c);
            for (int i = 0; i < n; ++i) {
                plane[i] = encodableSample(src[size_t(i) * size_t(channels)]);
            }
        }
        fill += n;
        done += uint32_t(n);
        if (fill == block) {
            frame->pts = pts;
            pts += block;
            fill = 0;
            OSStatus status = encode(frame);
            if (status != noError) return failure = status;
        }
    }
    return noError;
}

OSStatus MediaEncoder::Impl::finish()
{
    if (!format) return badState;
    OSStatus status = failure;
    if (status == noError && fill > 0) {
        // The encoder takes a short last frame.
        frame->nb_samples = fill;
        frame->pts = pts;
        pts += fill;
        fill = 0;
        status = encode(frame);
    }
    if (status == noError) status = encode(nullptr);
    if (status == noError && av_write_trailer(format) < 0) status = ioFailure;
    if (status == noError) {
        avio_flush(format->pb);
        if (format->pb->error < 0) status = ioFailure;
    }
    if (format->pb) {
        if (avio_closep(&format->pb) < 0 && status == noError) status = ioFailure;
    }
    release();
    return status;
}

MediaEncoder::MediaEncoder() : m_d(new Impl) {}

MediaEncoder::~MediaEncoder() { delete m_d; }

OSStatus MediaEncoder::checkFormat(int sampleRate, int channelCount)
{
    installFFmpegLog();
    const AVCodec *encoder = aacEncoder();
    if (!encoder) return unsupportedDataFormat;
    if (!rateSupported(encoder, sampleRate)) return unsupportedDataFormat;
    if (!encoderOpens(encoder, sampleRate, channelCount)) return unsupportedDataFormat;
    return noError;
}

OSStatus MediaEncoder::create(const QByteArray &localPath, int sampleRate, int channelCount)
{
    OSStatus status = m_d->create(localPath, sampleRate, channelCount);
    if (status != noError) m_d->release();
    return status;
}

OSStatus MediaEncoder::write(const float *interleaved, uint32_t frames) { return m_d->write(interleaved, frames); }

OSStatus MediaEncoder::finish() { return m_d->finish(); }

bool MediaEncoder::isOpen() const { return m_d->format != nullptr; }

}
}
