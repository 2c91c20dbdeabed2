/*
 * Makes audio fixture files for the file tests, using the project's WAV and M4A writers, sox, or
 * FFmpeg's encoders and muxers, and decodes whole files back through a reader. muxFile wraps
 * muxStreams. muxStreams opens one encoder per source, writes the header, feeds the streams one
 * block each in turn, flushes every encoder and writes the trailer. FileSizeLimit lowers the
 * process's file-size limit for its lifetime and restores the old limit when destroyed.
 */
#include "FileioFixtures.h"

#include "fileio/AudioReadStream.h"
#include "fileio/CoreAudioReadStream.h"
#include "fileio/CoreAudioWriteStream.h"
#include "fileio/QuickTimeReadStream.h"
#include "fileio/SimpleWavFileWriteStream.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <memory>

#include <signal.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace FileioFixtures {

// QTemporaryDir creates the folder when it is constructed and removes it with its contents on
// destruction.
TempFolder::TempFolder() {}

QString TempFolder::path(const QString &name) const
{
    // Only joins the name onto the folder path; no file is created.
    return m_dir.path() + "/" + name;
}

// Channel c plays frequency times (c + 1) at amplitude 0.5, so with the default, channel 1 carries
// 880 Hz.
std::vector<float> sineFrames(int frames, int channels, int rate, double frequency)
{
    // The size is computed in size_t so that a large frame count times channels cannot overflow an
    // int.
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            out[size_t(i) * channels + c] =
                float(0.5 * std::sin(2.0 * M_PI * frequency * (c + 1) * i / rate));
        }
    }
    return out;
}

void writeWav(const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    Vortel::SimpleWavFileWriteStream w({path, size_t(channels), size_t(rate)});
    // The frame count is the number of values divided by channels, so a trailing partial frame is
    // dropped.
    w.writeInterleaved(frames.size() / channels, frames.data());
    w.close();
}

void writeM4a(const QString &path, const std::vector<float> &frames, int channels, int rate)
{
    Vortel::CoreAudioWriteStream w({path, size_t(channels), size_t(rate)});
    w.writeInterleaved(frames.size() / channels, frames.data());
    w.close();
}

bool soxConvert(const QString &from, const QString &to, const QStringList &extraArgs)
{
    QStringList args;
    args << from << extraArgs << to;
    // QProcess::execute returns sox's exit code, or a negative value when sox cannot be started or
    // crashes, so all of these give false.
    return QProcess::execute("sox", args) == 0;
}

bool muxFile(const QString &path, const char *muxer, const char *encoderName,
             const std::vector<float> &frames, int channels, int rate,
             const std::map<std::string, std::string> &muxerOptions)
{
    // A single stream with disposition 0.
    return muxStreams(path, muxer, {{encoderName, frames, channels, rate, 0}}, muxerOptions);
}

namespace {

// position counts the frames of source already sent to the encoder. source points into the
// caller's vector, which outlives this struct.
struct EncodedStream {
    AVStream *stream = nullptr;
    AVCodecContext *codec = nullptr;
    const MuxedStream *source = nullptr;
    int position = 0;
};

// In packed layout all channels share plane 0, interleaved. In planar layout each channel has its
// own plane. For stereo, frame 3 of channel 1 goes to plane 0, index 7, when packed, and to plane
// 1, index 3, when planar. Integer formats clamp to [-1, 1] first. The 32-bit scale is applied in
// double because a float cannot hold 2147483647 exactly. Any other format is written as float.
void fillFrame(AVFrame *frame, const AVCodecContext *cc, const MuxedStream &source, int pos, int n)
{
    const int channels = source.channels;
    const bool planar = av_sample_fmt_is_planar(cc->sample_fmt);
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float v = source.frames[size_t(pos + i) * channels + c];
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            switch (cc->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<int16_t *>(frame->data[plane])[index] =
                    int16_t(std::lrint(std::max(-1.f, std::min(1.f, v)) * 32767.f));
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                reinterpret_cast<int32_t *>(frame->data[plane])[index] =
                    int32_t(std::lrint(double(std::max(-1.f, std::min(1.f, v))) * 2147483647.0));
                break;
            default:
                reinterpret_cast<float *>(frame->data[plane])[index] = v;
                break;
            }
        }
    }
}

}

bool muxStreams(const QString &path, const char *muxer, const std::vector<MuxedStream> &sources,
                const std::map<std::string, std::string> &muxerOptions)
{
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, muxer, nullptr) < 0) return false;
    // The guard runs on every early return. It closes the output file only if it was opened, then
    // frees the context.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocGuard(oc, [](AVFormatContext *c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    struct Streams : std::vector<EncodedStream> {
        using std::vector<EncodedStream>::vector;
        // Frees each encoder context on every return. An entry whose context was never allocated
        // holds nullptr.
        ~Streams() { for (EncodedStream &e : *this) avcodec_free_context(&e.codec); }
    } streams(sources.size());
    for (size_t k = 0; k < sources.size(); ++k) {
        const MuxedStream &source = sources[k];
        const AVCodec *encoder = avcodec_find_encoder_by_name(source.encoder);
        // An encoder name that FFmpeg does not know makes the whole mux fail before any file is
        // opened.
        if (!encoder) return false;
        EncodedStream &e = streams[k];
        e.source = &source;
        e.stream = avformat_new_stream(oc, nullptr);
        e.codec = avcodec_alloc_context3(encoder);
        AVCodecContext *cc = e.codec;
        // Uses the encoder's first supported sample format, or S16 when it lists none. fillFrame
        // writes samples in this format.
        cc->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        cc->sample_rate = source.rate;
        // A time base of 1/rate makes pts a count of frames.
        cc->time_base = AVRational{1, source.rate};
        av_channel_layout_default(&cc->ch_layout, source.channels);
        if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(cc, encoder, nullptr) < 0) return false;
        // The parameters are copied after avcodec_open2 so that the opened codec's settings,
        // including any global header, reach the stream.
        avcodec_parameters_from_context(e.stream->codecpar, cc);
        e.stream->time_base = cc->time_base;
        e.stream->disposition = source.disposition;
    }
    // The file is created only after every encoder has opened, so an earlier failure leaves no
    // file behind.
    if (avio_open(&oc->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) < 0) return false;
    AVDictionary *opts = nullptr;
    for (const auto &kv : muxerOptions) av_dict_set(&opts, kv.first.c_str(), kv.second.c_str(), 0);
    // avformat_write_header takes the options it uses out of the dictionary, and whatever is left
    // is freed next.
    const int headerResult = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (headerResult < 0) return false;

    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    bool ok = true;
    // A null frame flushes the encoder. Every packet ready afterwards is written, rescaled from
    // the codec's time base to the stream's, which the muxer may have changed while writing the
    // header. A failure clears ok but does not stop the loop.
    auto drain = [&](EncodedStream &e, AVFrame *f) {
        if (avcodec_send_frame(e.codec, f) < 0) { ok = false; return; }
        while (avcodec_receive_packet(e.codec, pkt) == 0) {
            av_packet_rescale_ts(pkt, e.codec->time_base, e.stream->time_base);
            pkt->stream_index = e.stream->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
        }
    };
    // The streams take turns, one encoder frame each, as a muxer interleaves them.
    for (bool more = true; more && ok; ) {
        // The loop continues only while at least one stream still had frames in this pass.
        more = false;
        for (EncodedStream &e : streams) {
            const AVCodecContext *cc = e.codec;
            // Encoders that accept any frame size, such as PCM, report 0 and are fed 1024 frames
            // at a time.
            const int block = cc->frame_size > 0 ? cc->frame_size : 1024;
            const int total = int(e.source->frames.size() / e.source->channels);
            if (e.position >= total) continue;
            // The last block is shorter. For 44877 frames in 1024-frame blocks, that gives 43 full
            // blocks and then 845 frames.
            const int n = std::min(block, total - e.position);
            // Releases the previous buffer so that av_frame_get_buffer allocates one sized for
            // this block's n.
            av_frame_unref(frame);
            frame->format = cc->sample_fmt;
            frame->sample_rate = e.source->rate;
            frame->nb_samples = n;
            av_channel_layout_copy(&frame->ch_layout, &cc->ch_layout);
            av_frame_get_buffer(frame, 0);
            fillFrame(frame, cc, *e.source, e.position, n);
            // The frame's position in frames serves as its timestamp, matching the 1/rate time
            // base.
            frame->pts = e.position;
            drain(e, frame);
            e.position += n;
            more = true;
        }
    }
    // Flushes each encoder so that its buffered tail reaches the file before the trailer.
    for (EncodedStream &e : streams) drain(e, nullptr);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // The trailer is written even after an earlier failure, so the file gets closed properly
    // either way.
    if (av_write_trailer(oc) < 0) ok = false;
    return ok;
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

QStringList entries(const TempFolder &dir)
{
    // Hidden and system entries are included so that leftover temporary files also show. The list
    // is sorted by name.
    return QDir(dir.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Truncates any existing file. A failure to open is not reported.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of the signal
    // ending the process.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoft = limit.rlim_cur;
    // Only the soft limit changes; the hard limit is kept as it was read.
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Restores the saved soft limit and then the old handler, the reverse of the constructor's
    // order.
    limit.rlim_cur = rlim_t(m_oldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, m_oldHandler);
}

Decoded readAll(const QString &path, size_t blockFrames, bool coreAudio)
{
    std::unique_ptr<Vortel::AudioReadStream> r;
    // Uses the QuickTime reader by default, or the CoreAudio reader when coreAudio is set.
    if (coreAudio) r.reset(new Vortel::CoreAudioReadStream(path));
    else r.reset(new Vortel::QuickTimeReadStream(path));
    Decoded d;
    d.channels = int(r->getChannelCount());
    d.rate = int(r->getSampleRate());
    std::vector<float> block(blockFrames * d.channels);
    for (;;) {
        const size_t got = r->readInterleaved(blockFrames, block.data());
        // Each read's count is recorded, the final zero included. Tests can then check for full
        // blocks, then the remainder, then nothing, for example 2048, 2048, 904, 0 for 5000
        // frames.
        d.blockSizes.push_back(got);
        d.frames.insert(d.frames.end(), block.begin(), block.begin() + got * d.channels);
        // The loop stops only once a read returns zero, after that zero has been recorded.
        if (got == 0) break;
    }
    return d;
}

}
