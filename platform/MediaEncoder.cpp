/*
 * Writes interleaved float audio to an AAC file in an MPEG-4 container through FFmpeg. create()
 * checks the rate and channel count, opens the encoder and the "ipod" muxer, opens the file and
 * writes the header. write() deinterleaves the samples into one planar frame of the encoder's
 * frame size and encodes each frame as it fills. finish() encodes the partial last frame, drains
 * the encoder, writes the trailer, flushes and closes the file, then releases everything. The
 * first failed write is kept and returned by every later write, and reason holds the text of the
 * last failure.
 */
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
    // The checks run before any allocation. The trial context is freed whether or not
    // avcodec_open2 succeeds, so each probe leaves nothing behind.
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
    // Examples: +inf becomes 1.0, -inf becomes -1.0, NaN becomes 0.0, and finite values, even
    // those beyond ±1, pass unchanged.
    if (std::isfinite(x)) return x;
    if (std::isnan(x)) return 0.0f;
    return x > 0.0f ? 1.0f : -1.0f;
}

// FFmpeg's text for its error code: for a system error, the errno's text.
QString errorText(int err)
{
    // The buffer starts zeroed, and if av_strerror fails the code falls back to the numeric text,
    // e.g. "error -22".
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, text, sizeof(text)) < 0) {
        return QStringLiteral("error %1").arg(err);
    }
    return QString::fromLocal8Bit(text);
}

// In the encoder's own words where it logged any, else in FFmpeg's.
QString encoderRefusal(const CodecErrorLine &line, int err)
{
    // An empty first character means the encoder logged nothing since encode() cleared the line
    // before its send.
    const QString words = line.text[0] ? QString::fromUtf8(line.text) : errorText(err);
    return "the AAC encoder refused the audio: " + words;
}

bool rateSupported(const AVCodec *codec, int sampleRate)
{
    if (!codec || !codec->supported_samplerates) return false;
    // The list ends at a zero entry. An encoder that publishes no list at all is treated as
    // supporting no rate.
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
        // Each free call nulls its pointer and format is nulled by hand, so release() can run
        // again after finish() or after a failed create.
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
    // Between calls this stays in [0, frame size); it only reaches the frame size inside write(),
    // just before that frame is encoded.
    int fill = 0;            // frames waiting in the encoder frame
    // Counted in samples, since the codec time base is 1/sampleRate.
    int64_t pts = 0;
    OSStatus failure = noError; // sticky: once writing failed the file is lost
    QString reason;             // why the last call failed
    CodecErrorLine codecLine;   // the encoder's last error line

private:
    OSStatus encode(AVFrame *f);
    OSStatus failed(OSStatus status, const QString &why)
    {
        reason = why;
        return status;
    }
    OSStatus writeFailed(int err) { return failed(ioFailure, errorText(err)); }
};

OSStatus MediaEncoder::Impl::create(const QByteArray &localPath, int sampleRate, int channelCount)
{
    installFFmpegLog();
    reason.clear();
    if (format) return failed(badState, "the encoder is already writing a file");

    // On refusal, checkFormat has already written the reason, so it is returned as is.
    OSStatus status = MediaEncoder::checkFormat(sampleRate, channelCount, &reason);
    if (status != noError) return status;
    const AVCodec *encoder = aacEncoder();
    channels = channelCount;

    if (avformat_alloc_output_context2(&format, nullptr, "ipod", nullptr) < 0 || !format) {
        format = nullptr;
        return failed(unsupportedDataFormat, "the MPEG-4 audio muxer is not available");
    }
    stream = avformat_new_stream(format, nullptr);
    codec = avcodec_alloc_context3(encoder);
    keepCodecErrors(codec, &codecLine);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    // Anything allocated before a failure here is freed by MediaEncoder::create, which calls
    // release().
    if (!stream || !codec || !packet || !frame) return failed(outOfMemory, errorText(AVERROR(ENOMEM)));

    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec->sample_rate = sampleRate;
    codec->time_base = AVRational{1, sampleRate};
    av_channel_layout_default(&codec->ch_layout, channelCount);
    if (format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    int err = avcodec_open2(codec, encoder, nullptr);
    if (err < 0) return failed(unsupportedDataFormat, "the AAC encoder would not start: " + errorText(err));
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        return failed(outOfMemory, errorText(AVERROR(ENOMEM)));
    }
    stream->time_base = codec->time_base;

    frame->format = codec->sample_fmt;
    frame->sample_rate = sampleRate;
    // If the encoder reports no fixed frame size, blocks of 1024 samples are used.
    frame->nb_samples = codec->frame_size > 0 ? codec->frame_size : 1024;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
        return failed(outOfMemory, errorText(AVERROR(ENOMEM)));
    }

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // The prefix stops a name containing a colon from being taken as another protocol, and the
    // whitelist allows only the file protocol.
    const QByteArray url = QByteArray("file:") + localPath;
    err = avio_open2(&format->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        // pb is cleared so release() does not try to close a handle that was never opened.
        format->pb = nullptr;
        return failed(err == AVERROR(ENOMEM) ? outOfMemory : ioFailure, errorText(err));
    }
    // The edit list that says where the encoder's priming and padding end is
    // counted in the movie's time scale: at the sample rate, the decoded
    // length comes out exact instead of rounded to a millisecond.
    AVDictionary *muxerOptions = nullptr;
    av_dict_set_int(&muxerOptions, "movie_timescale", sampleRate, 0);
    err = avformat_write_header(format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0) return writeFailed(err);
    return noError;
}

OSStatus MediaEncoder::Impl::encode(AVFrame *f)
{
    // Cleared before each send so that encoderRefusal reports only a line logged by this call.
    codecLine.text[0] = '\0';
    int err = avcodec_send_frame(codec, f);
    if (err == AVERROR(ENOMEM)) return failed(outOfMemory, errorText(err));
    if (err < 0) return failed(invalidData, encoderRefusal(codecLine, err));
    for (;;) {
        err = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more input; EOF comes only after the null frame sent by
        // finish() has drained it.
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
        if (err == AVERROR(ENOMEM)) return failed(outOfMemory, errorText(err));
        if (err < 0) return failed(invalidData, encoderRefusal(codecLine, err));
        // Packets are stamped in the codec's time base, while the muxer may have changed the
        // stream's time base when it wrote the header.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        err = av_interleaved_write_frame(format, packet);
        if (err < 0) return writeFailed(format->pb && format->pb->error < 0 ? format->pb->error : err);
    }
    // Buffered output reports a failed write (a full disc) only here.
    if (format->pb && format->pb->error < 0) return writeFailed(format->pb->error);
    return noError;
}

OSStatus MediaEncoder::Impl::write(const float *interleaved, uint32_t frames)
{
    if (!format) return failed(badState, "the file is not open");
    // The stored status is returned and reason is left alone, so failureReason() still describes
    // the first failure.
    if (failure != noError) return failure;
    reason.clear();
    const int block = frame->nb_samples;
    uint32_t done = 0;
    while (done < frames) {
        // Only done when a new frame starts, because the encoder may still hold a reference to the
        // previous frame's buffers.
        if (fill == 0 && av_frame_make_writable(frame) < 0) {
            return failure = failed(outOfMemory, errorText(AVERROR(ENOMEM)));
        }
        // Example: with a block of 1024, fill at 1000 and 100 frames given, n is 24. That frame is
        // encoded, and the next pass copies the other 76 frames.
        const int n = int(std::min<uint32_t>(uint32_t(block - fill), frames - done));
        for (int c = 0; c < channels; ++c) {
            // Each plane holds one channel. The source for channel c starts at offset c and steps
            // by the channel count.
            float *plane = reinterpret_cast<float *>(frame->extended_data[c]) + fill;
            const float *src = interleaved + size_t(done) * size_t(channels) + size_t(c);
            for (int i = 0; i < n; ++i) {
                plane[i] = encodableSample(src[size_t(i) * size_t(channels)]);
            }
        }
        fill += n;
        done += uint32_t(n);
        if (fill == block) {
            // The pts advances by whole blocks, so it always equals the number of samples sent to
            // the encoder.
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
    if (!format) return failed(badState, "the file is not open");
    OSStatus status = failure;
    if (status == noError && fill > 0) {
        // The encoder takes a short last frame.
        frame->nb_samples = fill;
        frame->pts = pts;
        pts += fill;
        fill = 0;
        status = encode(frame);
    }
    // A null frame drains the encoder, which writes its remaining packets.
    if (status == noError) status = encode(nullptr);
    if (status == noError) {
        const int err = av_write_trailer(format);
        if (err < 0) status = writeFailed(format->pb && format->pb->error < 0 ? format->pb->error : err);
    }
    // Buffered write errors, such as a full disc, only show after the flush.
    if (status == noError) {
        avio_flush(format->pb);
        if (format->pb->error < 0) status = writeFailed(format->pb->error);
    }
    // The file is closed even after a failure. A close error is reported only when nothing failed
    // before it.
    if (format->pb) {
        const int err = avio_closep(&format->pb);
        if (err < 0 && status == noError) status = writeFailed(err);
    }
    // Released on every path, so isOpen() is false after finish() whether it succeeded or not.
    release();
    return status;
}

MediaEncoder::MediaEncoder() : m_d(new Impl) {}

MediaEncoder::~MediaEncoder() { delete m_d; }

// The checks run in a fixed order: the encoder exists, the rate is in its list, then a trial open
// settles the channel count. On success the reason is set to an empty string.
OSStatus MediaEncoder::checkFormat(int sampleRate, int channelCount, QString *reason)
{
    installFFmpegLog();
    QString why;
    const AVCodec *encoder = aacEncoder();
    if (!encoder) {
        why = "no AAC encoder is available";
    } else if (!rateSupported(encoder, sampleRate)) {
        why = QString("the AAC encoder does not take a sample rate of %1 Hz").arg(sampleRate);
    } else if (!encoderOpens(encoder, sampleRate, channelCount)) {
        why = QString("the AAC encoder does not take %1 channels").arg(channelCount);
    }
    if (reason) *reason = why;
    return why.isEmpty() ? noError : unsupportedDataFormat;
}

OSStatus MediaEncoder::create(const QByteArray &localPath, int sampleRate, int channelCount)
{
    OSStatus status = m_d->create(localPath, sampleRate, channelCount);
    // A failed create leaves no open state behind, so isOpen() is false and create may be called
    // again.
    if (status != noError) m_d->release();
    return status;
}

OSStatus MediaEncoder::write(const float *interleaved, uint32_t frames) { return m_d->write(interleaved, frames); }

OSStatus MediaEncoder::finish() { return m_d->finish(); }

bool MediaEncoder::isOpen() const { return m_d->format != nullptr; }

QString MediaEncoder::failureReason() const { return m_d->reason; }

}
}
