#include "MediaDecoder.h"

#include "FFmpegLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace Vortel {
namespace Platform {

namespace {

// Containers of the registered extensions: wav, aiff/aif, au, avi,
// the MPEG-4 family (m4a m4b m4p m4v mov mp4) and mp3. Anything else that
// FFmpeg would detect by content (playlists, image sequences, network
// descriptions) is refused, so a file can never make us open another.
const char *const formatWhitelist = "wav,aiff,au,avi,mov,mp3";

OSStatus statusForOpenError(int err)
{
    if (err == AVERROR(ENOENT) || err == AVERROR(EACCES) || err == AVERROR(EISDIR)) {
        return fileNotReadable;
    }
    if (err == AVERROR(ENOMEM)) return outOfMemory;
    if (err == AVERROR(EIO)) return ioFailure;
    // Unknown content, a container not on the list, a header that does not parse.
    return unsupportedFileType;
}

bool isProtectedTag(uint32_t tag)
{
    return tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i');
}

bool carriesEncryption(const AVPacket *packet)
{
    size_t size = 0;
    return av_packet_get_side_data(packet, AV_PKT_DATA_ENCRYPTION_INFO, &size) != nullptr;
}

}

class MediaDecoder::Impl
{
public:
    ~Impl()
    {
        av_frame_free(&pendingFrame);
        av_frame_free(&frame);
        av_packet_free(&pendingPacket);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
    }

    OSStatus open(const QByteArray &localPath);
    OSStatus start();
    OSStatus setOutputRate(int rate);
    OSStatus read(float *interleaved, uint32_t *frames);

    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *swr = nullptr;
    AVPacket *packet = nullptr;
    AVPacket *pendingPacket = nullptr;   // first audio packet, read while probing protection
    AVFrame *frame = nullptr;
    AVFrame *pendingFrame = nullptr;     // first decoded frame, read by start()
    int streamIndex = -1;
    // Frames the decoder refused in a row; beyond the limit the stream is
    // damaged past use rather than holding a bad frame here and there.
    int damagedFrames = 0;
    static constexpr int largestDamagedRun = 10000;
    bool protectedStream = false;
    bool started = false;
    bool reading = false;                // a read has consumed frames
    bool demuxEnded = false;
    bool finished = false;               // nothing more will enter the FIFO
    bool drainSent = false;              // the decoder has been told the data ended

    int channels = 0;
    int rate = 0;
    int outputRate = 0;

    // Frames the stream holds by its container, in output frames; -1 when
    // unknown. Decoded frames beyond it are encoder padding.
    int64_t limitFrames = -1;
    int64_t queuedFrames = 0;
    // The length the container states, in output frames; -1 when none.
    int64_t lengthFrames = -1;

    // Interleaved float FIFO: samples [fifoRead, fifoEnd) are unread.
    std::vector<float> fifo;
    size_t fifoRead = 0;
    size_t fifoEnd = 0;

private:
    OSStatus nextPacket(AVPacket **out);
    OSStatus feedDecoder(bool *ended);
    OSStatus decodeMore();
    OSStatus convert(const AVFrame *in);
    OSStatus drainResampler();
    OSStatus makeResampler(const AVFrame *in);
    OSStatus append(const float *samples, int64_t frameCount);
    float *reserve(int64_t frameCount);
    void commit(int64_t frameCount);

    AVChannelLayout inLayout {};
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout outLayout {};
    bool rateConverting = false;
};

OSStatus MediaDecoder::Impl::open(const QByteArray &localPath)
{
    installFFmpegLog();

    if (format) return badState;

    struct stat info;
    if (::stat(localPath.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fileNotReadable;
    }

    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return outOfMemory;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist, 0);
    // MPEG-4: never follow data references to other files.
    av_dict_set(&options, "enable_drefs", "0", 0);
    av_dict_set(&options, "use_absolute_path", "0", 0);

    // The prefix keeps a name such as "a:b.wav" from naming a protocol.
    const QByteArray url = QByteArray("file:") + localPath;
    int err = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        format = nullptr;
        return statusForOpenError(err);
    }

    // The sound is the first enabled audio stream. MPEG-4 and QuickTime
    // files say which tracks are enabled (FFmpeg shows it as the default
    // disposition); other containers have no such flag. Commentary and
    // cover pictures are never the sound.
    const bool marksEnabled = std::strncmp(format->iformat->name, "mov", 3) == 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *st = format->streams[i];
        const int disposition = st->disposition;
        const bool usable = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                            !(disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_COMMENT)) &&
                            (!marksEnabled || (disposition & AV_DISPOSITION_DEFAULT));
        if (streamIndex < 0 && usable) {
            streamIndex = int(i);
        } else {
            st->discard = AVDISCARD_ALL;
        }
    }
    if (streamIndex < 0) return noError;

    AVStream *st = format->streams[streamIndex];
    if (isProtectedTag(st->codecpar->codec_tag)) {
        protectedStream = true;
        return noError;
    }
    size_t size = 0;
    if (av_stream_get_side_data(st, AV_PKT_DATA_ENCRYPTION_INIT_INFO, &size)) {
        protectedStream = true;
        return noError;
    }

    // Encryption shows on the packets: look at the first one now and keep
    // it for the decoder.
    AVPacket *first = nullptr;
    OSStatus status = nextPacket(&first);
    if (status != noError) return status;
    if (first) {
        if (carriesEncryption(first)) {
            protectedStream = true;
            av_packet_unref(first);
            return noError;
        }
        pendingPacket = av_packet_alloc();
        if (!pendingPacket) return outOfMemory;
        av_packet_move_ref(pendingPacket, first);
    }
    return noError;
}

// Next packet of the audio stream; null at the end of the data.
OSStatus MediaDecoder::Impl::nextPacket(AVPacket **out)
{
    *out = nullptr;
    if (pendingPacket) {
        av_packet_move_ref(packet, pendingPacket);
        av_packet_free(&pendingPacket);
        *out = packet;
        return noError;
    }
    while (!demuxEnded) {
        int err = av_read_frame(format, packet);
        if (err == AVERROR(ENOMEM)) return outOfMemory;
        if (err == AVERROR(EIO)) return ioFailure;
        if (err < 0) {
            // The end, or data past which the demuxer cannot find its way
            // (a truncated or damaged file): what was read stands.
            demuxEnded = true;
            break;
        }
        if (packet->stream_index == streamIndex) {
            *out = packet;
            return noError;
        }
        av_packet_unref(packet);
    }
    return noError;
}

OSStatus MediaDecoder::Impl::start()
{
    if (!format) return badState;
    if (started) return noError;
    if (streamIndex < 0) return noUsableAudio;
    if (protectedStream) return protectedContent;

    AVStream *st = format->streams[streamIndex];
    if (st->codecpar->ch_layout.nb_channels > int(largestChannelCount)) {
        // Beyond what the converter takes: report the header's shape and
        // leave the stream undecoded, for the reader to refuse by its count.
        channels = st->codecpar->ch_layout.nb_channels;
        rate = st->codecpar->sample_rate;
        outputRate = rate;
        finished = true;
        started = true;
        return noError;
    }
    const AVCodec *decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return unsupportedDataFormat;
    codec = avcodec_alloc_context3(decoder);
    if (!codec) return outOfMemory;
    if (avcodec_parameters_to_context(codec, st->codecpar) < 0) return unsupportedDataFormat;
    codec->pkt_timebase = st->time_base;
    if (avcodec_open2(codec, decoder, nullptr) < 0) return unsupportedDataFormat;

    // The channel count and rate are those of the decoded audio, which for
    // some codecs (HE-AAC, mono/stereo switching MP3) differ from the header.
    pendingFrame = av_frame_alloc();
    if (!pendingFrame) return outOfMemory;
    for (;;) {
        int err = avcodec_receive_frame(codec, pendingFrame);
        if (err == 0) {
            if (pendingFrame->nb_samples <= 0) {
                av_frame_unref(pendingFrame);
                continue;
            }
            break;
        }
        if (err == AVERROR_EOF) {
            av_frame_free(&pendingFrame);
            break;
        }
        if (err == AVERROR(ENOMEM)) return outOfMemory;
        if (err != AVERROR(EAGAIN)) {
            // A damaged frame: try the next, but not for ever.
            if (++damagedFrames > largestDamagedRun) return invalidData;
            continue;
        }
        bool ended = false;
        OSStatus status = feedDecoder(&ended);
        if (status != noError) return status;
        if (ended) {
            av_frame_free(&pendingFrame);
            break;
        }
    }

    if (pendingFrame) {
        channels = pendingFrame->ch_layout.nb_channels;
        rate = pendingFrame->sample_rate;
    } else {
        // No frame at all: an empty stream is still a stream when its
        // header is sane.
        channels = st->codecpar->ch_layout.nb_channels;
        rate = st->codecpar->sample_rate;
        finished = true;
    }
    if (channels <= 0 || rate <= 0) return noUsableAudio;
    outputRate = rate;

    // MPEG-4 files say how long their sound is (the edit list), and their
    // AAC carries encoder priming and padding around it: the priming goes
    // with the decoder's skip, the padding goes here. Other containers'
    // lengths are estimates at best (or, for MP3, already applied by the
    // demuxer), and cutting by them could lose real audio.
    const bool mpeg4 = std::strncmp(format->iformat->name, "mov", 3) == 0;
    if (mpeg4 && st->duration != AV_NOPTS_VALUE && st->duration > 0 &&
        st->time_base.num > 0 && st->time_base.den > 0) {
        limitFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
    }
    if (limitFrames >= 0) {
        lengthFrames = limitFrames;
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0 &&
               st->time_base.num > 0 && st->time_base.den > 0) {
        lengthFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        lengthFrames = av_rescale_q(format->duration, AV_TIME_BASE_Q, AVRational{1, rate});
    } else if (st->codecpar->bit_rate > 0 && format->pb) {
        // A container that states no length (AVI): the file's size at the
        // stream's bit rate, a little long by the headers and index.
        const int64_t bytes = avio_size(format->pb);
        if (bytes > 0) lengthFrames = av_rescale(bytes * 8, rate, st->codecpar->bit_rate);
    }

    started = true;
    return noError;
}

OSStatus MediaDecoder::Impl::setOutputRate(int newRate)
{
    if (!started) return badState;
    if (!codec) return unsupportedDataFormat;
    if (newRate <= 0) return unsupportedDataFormat;
    if (newRate == outputRate) return noError;
    if (reading) return badState;
    if (limitFrames >= 0) {
        limitFrames = av_rescale(limitFrames, newRate, outputRate);
    }
    if (lengthFrames >= 0) {
        lengthFrames = av_rescale(lengthFrames, newRate, outputRate);
    }
    outputRate = newRate;
    swr_free(&swr);
    return noError;
}

float *MediaDecoder::Impl::reserve(int64_t frameCount)
{
    const size_t need = size_t(frameCount) * size_t(channels);
    if (fifoRead > 0 && fifoRead == fifoEnd) {
        fifoRead = fifoEnd = 0;
    }
    if (fifoEnd + need > fifo.size()) {
        if (fifoRead > 0) {
            std::memmove(fifo.data(), fifo.data() + fifoRead, (fifoEnd - fifoRead) * sizeof(float));
            fifoEnd -= fifoRead;
            fifoRead = 0;
        }
        if (fifoEnd + need > fifo.size()) {
            fifo.resize(fifoEnd + need);
        }
    }
    return fifo.data() + fifoEnd;
}

void MediaDecoder::Impl::commit(int64_t frameCount)
{
    if (limitFrames >= 0 && queuedFrames + frameCount >= limitFrames) {
        frameCount = limitFrames - queuedFrames;
        finished = true;
    }
    fifoEnd += size_t(frameCount) * size_t(channels);
    queuedFrames += frameCount;
}

OSStatus MediaDecoder::Impl::makeResampler(const AVFrame *in)
{
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    if (av_channel_layout_copy(&inLayout, &in->ch_layout) < 0) return outOfMemory;
    inFormat = in->format;
    inRate = in->sample_rate;
    if (outLayout.nb_channels == 0) {
        if (av_channel_layout_copy(&outLayout, &in->ch_layout) < 0) return outOfMemory;
    }
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outputRate,
                            &inLayout, AVSampleFormat(inFormat), inRate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return invalidData;
    }
    rateConverting = (inRate != outputRate);
    return noError;
}

OSStatus MediaDecoder::Impl::convert(const AVFrame *in)
{
    if (in->nb_samples <= 0 || in->sample_rate <= 0) return noError;
    if (!swr || in->format != inFormat || in->sample_rate != inRate ||
        av_channel_layout_compare(&in->ch_layout, &inLayout) != 0) {
        if (swr) {
            OSStatus status = drainResampler();
            if (status != noError) return status;
        }
        OSStatus status = makeResampler(in);
        if (status != noError) return status;
    }
    const int room = swr_get_out_samples(swr, in->nb_samples);
    if (room < 0) return invalidData;
    uint8_t *out = reinterpret_cast<uint8_t *>(reserve(room));
    const int got = swr_convert(swr, &out, room,
                                const_cast<const uint8_t **>(in->extended_data), in->nb_samples);
    if (got < 0) return invalidData;
    commit(got);
    return noError;
}

OSStatus MediaDecoder::Impl::drainResampler()
{
    if (!swr || !rateConverting || finished) return noError;
    const int room = swr_get_out_samples(swr, 0);
    if (room <= 0) return noError;
    uint8_t *out = reinterpret_cast<uint8_t *>(reserve(room));
    const int got = swr_convert(swr, &out, room, nullptr, 0);
    if (got < 0) return invalidData;
    commit(got);
    return noError;
}

// Moves at least one more decoded frame into the FIFO, or marks the end.
OSStatus MediaDecoder::Impl::decodeMore()
{
    if (pendingFrame) {
        OSStatus status = convert(pendingFrame);
        av_frame_free(&pendingFrame);
        return status;
    }
    for (;;) {
        int err = avcodec_receive_frame(codec, frame);
        if (err == 0) {
            OSStatus status = convert(frame);
            av_frame_unref(frame);
            return status;
        }
        if (err == AVERROR_EOF) {
            OSStatus status = drainResampler();
            finished = true;
            return status;
        }
        if (err == AVERROR(ENOMEM)) return outOfMemory;
        if (err != AVERROR(EAGAIN)) {
            if (++damagedFrames > largestDamagedRun) return invalidData;
            continue; // a damaged frame: skip it
        }
        bool ended = false;
        OSStatus status = feedDecoder(&ended);
        if (status != noError) return status;
        if (ended) {
            OSStatus drained = drainResampler();
            finished = true;
            return drained;
        }
    }
}

// Gives the decoder its next packet, or tells it the data ended. *ended is
// set when the decoder wants more after it was told: nothing more will come.
OSStatus MediaDecoder::Impl::feedDecoder(bool *ended)
{
    *ended = false;
    if (drainSent) {
        *ended = true;
        return noError;
    }
    AVPacket *p = nullptr;
    OSStatus status = nextPacket(&p);
    if (status != noError) return status;
    if (p && carriesEncryption(p)) {
        av_packet_unref(p);
        protectedStream = true;
        return protectedContent;
    }
    if (!p) drainSent = true;
    const int err = avcodec_send_packet(codec, p); // null drains the decoder
    if (p) av_packet_unref(p);
    if (err == AVERROR(ENOMEM)) return outOfMemory;
    // Other refusals are damaged packets, which the decoder skips.
    if (err >= 0) damagedFrames = 0;
    return noError;
}

OSStatus MediaDecoder::Impl::read(float *interleaved, uint32_t *frames)
{
    if (!started || !codec) {
        *frames = 0;
        return badState;
    }
    const size_t want = *frames;
    size_t delivered = 0;
    *frames = 0;
    reading = true;
    while (delivered < want) {
        const size_t available = (fifoEnd - fifoRead) / size_t(channels);
        if (available > 0) {
            const size_t n = std::min(available, want - delivered);
            std::memcpy(interleaved + delivered * size_t(channels), fifo.data() + fifoRead,
                        n * size_t(channels) * sizeof(float));
            fifoRead += n * size_t(channels);
            delivered += n;
            continue;
        }
        if (finished) break;
        OSStatus status;
        try {
            status = decodeMore();
        } catch (const std::bad_alloc &) {
            status = outOfMemory;
        }
        if (status != noError) {
            *frames = uint32_t(delivered);
            return status;
        }
    }
    *frames = uint32_t(delivered);
    return noError;
}

MediaDecoder::MediaDecoder() : m_d(new Impl) {}

MediaDecoder::~MediaDecoder() { delete m_d; }

OSStatus MediaDecoder::open(const QByteArray &localPath) { return m_d->open(localPath); }

bool MediaDecoder::hasAudioStream() const { return m_d->streamIndex >= 0; }

bool MediaDecoder::isProtected() const { return m_d->protectedStream; }

OSStatus MediaDecoder::start() { return m_d->start(); }

int MediaDecoder::channelCount() const { return m_d->channels; }

int MediaDecoder::sampleRate() const { return m_d->rate; }

std::int64_t MediaDecoder::frameCount() const { return m_d->lengthFrames; }

OSStatus MediaDecoder::setOutputRate(int rate) { return m_d->setOutputRate(rate); }

OSStatus MediaDecoder::read(float *interleaved, uint32_t *frames) { return m_d->read(interleaved, frames); }

}
}
