#include "SimpleWavFileWriteStream.h"

#include "FileExceptions.h"
#include "ReplacementFile.h"
#include "system/System.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Vortel {

namespace {

constexpr unsigned long long headerBytes = 44;
// The RIFF and data sizes are 32-bit: the whole file must stay below 4 GiB.
constexpr unsigned long long largestFileBytes = 0xffffffffull;

// Samples converted per block write.
constexpr size_t chunkSamples = 4096;

inline void encodeSample(float sample, unsigned char *out)
{
    double x = sample;
    if (x < -1.0 || std::isnan(x)) x = -1.0;
    if (x > 1.0) x = 1.0;
    // 2^31 - 1, not 2^31: 1.0 maps to the largest code without overflow.
    const std::int32_t v = std::int32_t(x * 2147483647.0);
    const std::uint32_t u = std::uint32_t(v);
    out[0] = (u >> 8) & 0xff;
    out[1] = (u >> 16) & 0xff;
    out[2] = (u >> 24) & 0xff;
}

// encodeSample for n samples, four at a time where SSE2 is there. Each
// code is stored as four bytes, the last of which the next one overwrites:
// `out` has room for 3 * n + 1 bytes.
void encodeSamples(const float *in, size_t n, unsigned char *out)
{
    size_t i = 0;
#ifdef __SSE2__
    const __m128d lowest = _mm_set1_pd(-1.0);
    const __m128d highest = _mm_set1_pd(1.0);
    const __m128d scale = _mm_set1_pd(2147483647.0);
    auto codes = [&](__m128d x) {
        // With a NaN first, max gives the second operand: -1, as above.
        x = _mm_min_pd(_mm_max_pd(x, lowest), highest);
        // Truncated towards zero, as the conversion above.
        return _mm_cvttpd_epi32(_mm_mul_pd(x, scale));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128i v = _mm_unpacklo_epi64(codes(_mm_cvtps_pd(x)), codes(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
        alignas(16) std::uint32_t u[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(u), _mm_srli_epi32(v, 8));
        for (int j = 0; j < 4; ++j) std::memcpy(out + 3 * (i + size_t(j)), &u[j], 4);
    }
#endif
    for (; i < n; ++i) encodeSample(in[i], out + 3 * i);
}

QString systemError(int err)
{
    return err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
}

// A failed write whose errno the stream did not keep still says something.
QString writeError(int err)
{
    return err ? systemError(err) : QStringLiteral("the data could not be written");
}

}

std::string SimpleWavFileWriteStream::littleEndianBytes(unsigned int value, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += char((value >> (8 * i)) & 0xff);
    }
    return s;
}

SimpleWavFileWriteStream::SimpleWavFileWriteStream(Target target)
    : AudioWriteStream(target), m_bitDepth(24), m_file(nullptr), m_replacement(new ReplacementFile(m_path)),
      m_dataBytes(0), m_failed(false)
{
    // The user's earlier file stays as it is until this one is complete.
    QString reason;
    if (m_replacement->isReady()) {
        errno = 0;
        m_file = new std::ofstream(m_replacement->writePath().constData(),
                                   std::ios::out | std::ios::binary | std::ios::trunc);
        if (!*m_file) reason = systemError(errno);
    } else {
        reason = m_replacement->reason();
    }
    if (!m_file || !*m_file) {
        delete m_file;
        m_file = nullptr;
        m_replacement.reset();
        std::cerr << "SimpleWavFileWriteStream: Failed to open output file for writing" << std::endl;
        m_error = QString("Failed to open audio file '") + m_path + "' for writing";
        if (!reason.isEmpty()) m_error += ": " + reason;
        throw FailedToWriteFile(m_path, reason);
    }
    writeHeader();
    errno = 0;
    m_file->flush();
    if (!*m_file) {
        const QString why = writeError(errno);
        failWrite(why);
        delete m_file;
        m_file = nullptr;
        m_replacement.reset();
        throw FileOperationFailed(m_path, "write", why);
    }
}

SimpleWavFileWriteStream::~SimpleWavFileWriteStream()
{
    const bool earlier = m_failed;
    QString failure;
    if (m_file && !finishFile(&failure) && !earlier) {
        failWrite(failure);
    }
}

QString SimpleWavFileWriteStream::errorText() const
{
    return m_error;
}

void SimpleWavFileWriteStream::writeHeader()
{
    const unsigned int channels = unsigned(m_channelCount);
    const unsigned int rate = unsigned(m_sampleRate);
    const unsigned int bytesPerSample = unsigned(m_bitDepth / 8);
    std::string header;
    header += "RIFF";
    header += "0000";
    header += "WAVE";
    header += "fmt ";
    header += littleEndianBytes(16, 4);
    header += littleEndianBytes(1, 2);
    header += littleEndianBytes(channels, 2);
    header += littleEndianBytes(rate, 4);
    header += littleEndianBytes(channels * bytesPerSample * rate, 4);
    header += littleEndianBytes(channels * bytesPerSample, 2);
    header += littleEndianBytes(unsigned(m_bitDepth), 2);
    header += "data";
    header += "0000";
    m_file->write(header.data(), std::streamsize(header.size()));
}

void SimpleWavFileWriteStream::failWrite(const QString &detail)
{
    m_failed = true;
    m_reason = detail;
    QString text = "SimpleWavFileWriteStream: Failed to write to output file";
    if (!detail.isEmpty()) text += ": " + detail;
    m_error = text;
    std::cerr << text << std::endl;
}

void SimpleWavFileWriteStream::writeInterleaved(size_t count, const float *frames)
{
    if (count == 0 || m_channelCount == 0) return;
    if (!m_file) {
        throw FileOperationFailed(m_path, "write", "the file is already closed");
    }
    if (m_failed) {
        throw FileOperationFailed(m_path, "write", m_reason);
    }

    const unsigned long long bytesPerSample = unsigned(m_bitDepth / 8);
    const unsigned long long room = largestFileBytes - headerBytes - m_dataBytes;
    if (count > room / bytesPerSample / m_channelCount) {
        // Refused whole, before anything is written: the file stays valid.
        // The save has failed: what was written never replaces the target.
        const QString text = "SimpleWavFileWriteStream: WAV file would exceed 4 GiB, refusing further data";
        m_failed = true;
        m_error = text;
        m_reason = "a WAV file cannot hold more than 4 GiB";
        std::cerr << text << std::endl;
        throw FileOperationFailed(m_path, "write", m_reason);
    }

    const size_t samples = count * m_channelCount;
    unsigned char bytes[chunkSamples * 3 + 1];
    errno = 0;
    for (size_t done = 0; done < samples; ) {
        const size_t n = std::min(chunkSamples, samples - done);
        encodeSamples(frames + done, n, bytes);
        m_file->write(reinterpret_cast<const char *>(bytes), std::streamsize(n * 3));
        done += n;
        if (!*m_file) break;
    }
    // Buffered output shows a full disc only once flushed.
    m_file->flush();
    if (!*m_file) {
        const QString why = writeError(errno);
        failWrite(why);
        throw FileOperationFailed(m_path, "write", why);
    }
    m_dataBytes += samples * bytesPerSample;
}

bool SimpleWavFileWriteStream::finishFile(QString *failure)
{
    errno = 0;
    m_file->seekp(0, std::ios::end);
    const unsigned int size = unsigned(static_cast<unsigned long long>(m_file->tellp()));
    m_file->seekp(4, std::ios::beg);
    const std::string riffSize = littleEndianBytes(size - 8, 4);
    m_file->write(riffSize.data(), 4);
    m_file->seekp(40, std::ios::beg);
    const std::string dataSize = littleEndianBytes(size - 44, 4);
    m_file->write(dataSize.data(), 4);
    m_file->close();
    bool ok = !m_file->fail() && !m_failed;
    int err = errno;
    delete m_file;
    m_file = nullptr;
    QString why;
    if (ok && !m_replacement->commit()) {
        ok = false;
        why = m_replacement->reason();
    } else if (!ok) {
        why = writeError(err);
    }
    if (!ok) {
        m_replacement->discard();
        *failure = m_failed ? m_error : why;
    }
    return ok;
}

void SimpleWavFileWriteStream::close()
{
    if (!m_file) return;
    const bool earlier = m_failed;
    QString failure;
    if (!finishFile(&failure)) {
        if (!earlier) failWrite(failure);
        throw FileOperationFailed(m_path, "write", m_reason);
    }
}

void SimpleWavFileWriteStream::abandon()
{
    if (!m_file) return;
    m_file->close();
    delete m_file;
    m_file = nullptr;
    m_replacement->discard();
}

}
