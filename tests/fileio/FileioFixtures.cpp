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

TempFolder::TempFolder() {}

QString TempFolder::path(const QString &name) const
{
    return m_dir.path() + "/" + name;
}

std::vector<float> sineFrames(int frames, int channels, int rate, double frequency)
{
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
    return QProcess::execute("sox", args) == 0;
}

bool muxFile(const QString &path, const char *muxer, const char *encoderName,
             const std::vector<float> &frames, int channels, int rate,
             const std::map<std::string, std::string> &muxerOptions)
{
    const AVCodec *encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) return false;
    AVFormatContext *oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, muxer, nullptr) < 0) return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ocGuard(oc, [](AVFormatContext *c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    AVStream *st = avformat_new_stream(oc, nullptr);
    AVCodecContext *cc = avcodec_alloc_context3(encoder);
    std::unique_ptr<AVCodecContext *, void (*)(AVCodecContext **)> ccGuard(&cc, avcodec_free_context);
    cc->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    cc->sample_rate = rate;
    cc->time_base = AVRational{1, rate};
    av_channel_layout_default(&cc->ch_layout, channels);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(cc, encoder, nullptr) < 0) return false;
    avcodec_parameters_from_context(st->codecpar, cc);
    st->time_base = cc->time_base;
    if (avio_open(&oc->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE) < 0) return false;
    AVDictionary *opts = nullptr;
    for (const auto &kv : muxerOptions) av_dict_set(&opts, kv.first.c_str(), kv.second.c_str(), 0);
    const int headerResult = avformat_write_header(oc, &opts);
    av_dict_free(&opts);
    if (headerResult < 0) return false;

    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    const int block = cc->frame_size > 0 ? cc->frame_size : 1024;
    const int total = int(frames.size() / channels);
    bool ok = true;
    auto drain = [&](AVFrame *f) {
        if (avcodec_send_frame(cc, f) < 0) { ok = false; return; }
        while (avcodec_receive_packet(cc, pkt) == 0) {
            av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
        }
    };
    for (int pos = 0; pos < total && ok; pos += block) {
        const int n = std::min(block, total - pos);
        av_frame_unref(frame);
        frame->format = cc->sample_fmt;
        frame->sample_rate = rate;
        frame->nb_samples = n;
        av_channel_layout_copy(&frame->ch_layout, &cc->ch_layout);
        av_frame_get_buffer(frame, 0);
        const bool planar = av_sample_fmt_is_planar(cc->sample_fmt);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                const float v = frames[size_t(pos + i) * channels + c];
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
        frame->pts = pos;
        drain(frame);
    }
    drain(nullptr);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (av_write_trailer(oc) < 0) ok = false;
    return ok;
}

QStringList entries(const TempFolder &dir)
{
    return QDir(dir.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoft = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, m_oldHandler);
}

Decoded readAll(const QString &path, size_t blockFrames, bool coreAudio)
{
    std::unique_ptr<Vortel::AudioReadStream> r;
    if (coreAudio) r.reset(new Vortel::CoreAudioReadStream(path));
    else r.reset(new Vortel::QuickTimeReadStream(path));
    Decoded d;
    d.channels = int(r->getChannelCount());
    d.rate = int(r->getSampleRate());
    std::vector<float> block(blockFrames * d.channels);
    for (;;) {
        const size_t got = r->readInterleaved(blockFrames, block.data());
        d.blockSizes.push_back(got);
        d.frames.insert(d.frames.end(), block.begin(), block.begin() + got * d.channels);
        if (got == 0) break;
    }
    return d;
}

}
