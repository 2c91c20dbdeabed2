/*
 * Wraps a Vamp plug-in so that a host feeding time-domain blocks can drive one that asks for the
 * frequency domain. The outer class forwards each call to Impl, which asks the plug-in for its
 * domain on every call. For a time-domain plug-in, sizes, blocks and timestamps pass straight
 * through. For a frequency-domain one, initialise checks the block size and makes every buffer,
 * the window and the FFT; process then windows, rotates and transforms each channel into
 * interleaved spectra and moves the timestamp by half a block. process does no work until an
 * initialise has succeeded, and a failed initialise leaves Impl holding no buffers.
 */
#include "dsp/VampPluginInputDomainAdapter.h"

#include "dsp/FFT.h"
#include "dsp/Window.h"
#include "platform/VectorOps.h"
#include "system/Allocators.h"

#include <cstdlib>
#include <iostream>

namespace Vortel {

namespace {

// Prefix for the messages from initialise, and also for the warnings from preferredBlockSize.
const char *const initialiseContext = "VampPluginInputDomainAdapter::Impl::initialise: ";

bool isPowerOfTwo(size_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The power of two nearest to n (n >= 2); on a tie the lower one.
size_t nearestPowerOfTwo(size_t n)
{
    // lower ends as the largest power of two not above n. For n = 7 it climbs 1, 2, 4 and stops
    // because 4 > 3; upper is then 8, and 8 - 7 < 7 - 4 picks 8. For n = 6 both distances are 2,
    // so 4 is kept.
    size_t lower = 1;
    while (lower <= n / 2) lower <<= 1;
    const size_t upper = lower << 1;
    if (upper == 0) return lower; // no wider power fits in size_t
    return (upper - n < n - lower) ? upper : lower;
}

} // namespace

class VampPluginInputDomainAdapter::Impl
{
public:
    Impl(Vamp::Plugin *plugin, float inputSampleRate) :
        m_plugin(plugin),
        m_inputSampleRate(inputSampleRate),
        m_channels(0),
        m_blockSize(0),
        m_freqbuf(nullptr),
        m_ri(nullptr),
        m_window(nullptr),
        m_fft(nullptr),
        m_re(nullptr),
        m_im(nullptr)
    {
    }

    ~Impl() { release(); }

    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    bool frequencyDomain() const
    {
        return m_plugin->getInputDomain() == Vamp::Plugin::FrequencyDomain;
    }

    // On the frequency-domain path it validates the size, rebuilds every buffer for the new size
    // and channel count, then asks the plug-in; a refusal undoes all of it.
    bool initialise(size_t channels, size_t stepSize, size_t blockSize)
    {
        if (!frequencyDomain()) {
            m_channels = int(channels);
            m_blockSize = int(blockSize);
            return m_plugin->initialise(channels, stepSize, blockSize);
        }

        if (blockSize < 2) {
            std::cerr << "ERROR: " << initialiseContext << "blocksize < 2 not supported" << std::endl;
            return false;
        }
        if (!isPowerOfTwo(blockSize)) {
            std::cerr << "ERROR: " << initialiseContext << "non-power-of-two\nblocksize "
                      << blockSize << " not supported" << std::endl;
            return false;
        }

        // Frees the buffers of any earlier initialise while m_channels still holds that call's
        // channel count, which release() needs to free each channel.
        release();

        const int n = int(blockSize);
        m_freqbuf = allocateChannelPointers(int(channels));
        m_channels = int(channels); // from here on release() frees what was made
        // Every slot is null before any is filled, so release() never walks an unset pointer if
        // filling stops part way.
        for (int c = 0; c < m_channels; ++c) m_freqbuf[c] = nullptr;
        // n + 2 floats hold real and imaginary parts interleaved for bins 0 to n/2, e.g. 6 floats
        // for n = 4.
        for (int c = 0; c < m_channels; ++c) m_freqbuf[c] = allocateAligned<float>(n + 2);
        m_blockSize = n;
        m_window = new Window<float>(HannWindow, n);
        m_fft = new FFT(n, 0);
        // Prepared here, so that the first block does not allocate.
        m_fft->prepareFloat();
        // m_re and m_im receive the FFT output; process reads only bins 0 to n/2 of them.
        m_ri = allocateAligned<float>(n);
        m_re = allocateAligned<float>(n);
        m_im = allocateAligned<float>(n);

        if (m_plugin->initialise(channels, stepSize, blockSize)) return true;

        // A plug-in that refuses keeps whatever sizes it had before (or none),
        // which need not match the buffers just made: feeding it those would
        // let it read past their end. Stay uninitialised instead.
        release();
        m_channels = 0;
        m_blockSize = 0;
        return false;
    }

    size_t preferredBlockSize() const
    {
        size_t block = m_plugin->getPreferredBlockSize();
        if (!frequencyDomain()) return block;
        // No stated preference gives 1024, and then a step of 512 from preferredStepSize.
        if (block == 0) return 1024;

        // Only a preference of 1 reaches here.
        if (block < 2) {
            std::cerr << "WARNING: " << initialiseContext << "blocksize < 2 not\n"
                      << "supported, increasing from " << block << " to 2" << std::endl;
            return 2;
        }
        if (isPowerOfTwo(block)) return block;

        // For example, 1500 gives 1024 (476 below against 548 above), and 1600 gives 2048.
        const size_t result = nearestPowerOfTwo(block);
        std::cerr << "WARNING: " << initialiseContext << "non-power-of-two\n"
                  << "blocksize " << block << " not supported, using blocksize "
                  << result << " instead" << std::endl;
        return result;
    }

    size_t preferredStepSize() const
    {
        const size_t step = m_plugin->getPreferredStepSize();
        if (step != 0) return step;
        if (!frequencyDomain()) return 0;
        // Half of the adjusted block, not of the plug-in's raw preference.
        return preferredBlockSize() / 2;
    }

    Vamp::RealTime timestampAdjustment() const
    {
        if (!frequencyDomain()) return Vamp::RealTime::zeroTime;
        // The SDK's conversion divides by the rate, so a rate below one frame
        // per second (or none at all) shifts nothing.
        if (!(m_inputSampleRate >= 0.5f && m_inputSampleRate < 4294967040.f)) {
            return Vamp::RealTime::zeroTime;
        }
        // NaN fails both comparisons above and shifts nothing. The rate is rounded to a whole
        // number; e.g. block 1024 at 44100 Hz shifts by 512 frames, about 11.6 ms.
        const unsigned int rate = (unsigned int)(m_inputSampleRate + 0.5f);
        return Vamp::RealTime::frame2RealTime(m_blockSize / 2, rate);
    }

    // No allocation: every buffer was made in initialise.
    Vamp::Plugin::FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp)
    {
        if (!frequencyDomain()) return m_plugin->process(inputBuffers, timestamp);

        // m_fft is set only by a successful initialise, so it marks readiness. inputBuffers must
        // then hold m_channels blocks of m_blockSize floats.
        if (!m_fft) {
            std::cerr << "ERROR: VampPluginInputDomainAdapter::Impl::process: not initialised"
                      << std::endl;
            return Vamp::Plugin::FeatureSet();
        }

        timestamp = timestamp + timestampAdjustment();

        const int n = m_blockSize;
        const int half = n / 2;
        const float *window = m_window->values();

        for (int c = 0; c < m_channels; ++c) {
            // Works on a copy, so windowing and rotation leave the caller's input untouched.
            Vector::copy(inputBuffers[c], m_ri, n);
            Vector::multiply(window, m_ri, n);
            // Swap the halves so that the centre of the block is time zero.
            for (int j = 0; j < half; ++j) {
                const float t = m_ri[j];
                m_ri[j] = m_ri[j + half];
                m_ri[j + half] = t;
            }
            m_fft->forward(m_ri, m_re, m_im);
            float *out = m_freqbuf[c];
            // k runs to half inclusive: the n/2 + 1 bins of a real FFT at 2 floats each fill the n
            // + 2 slots.
            for (int k = 0; k <= half; ++k) {
                out[k * 2] = m_re[k];
                out[k * 2 + 1] = m_im[k];
            }
        }

        return m_plugin->process(m_freqbuf, timestamp);
    }

private:
    // Frees and nulls everything so it can run again, from initialise as well as the destructor;
    // the channel loop relies on m_channels matching m_freqbuf.
    void release()
    {
        if (m_freqbuf) {
            for (int c = 0; c < m_channels; ++c) freeAligned(m_freqbuf[c]);
            std::free(m_freqbuf);
            m_freqbuf = nullptr;
        }
        freeAligned(m_ri);
        freeAligned(m_re);
        freeAligned(m_im);
        m_ri = m_re = m_im = nullptr;
        delete m_window;
        m_window = nullptr;
        delete m_fft;
        m_fft = nullptr;
    }

    Vamp::Plugin *m_plugin;
    float m_inputSampleRate;
    int m_channels;
    int m_blockSize;
    float **m_freqbuf;
    float *m_ri;
    Window<float> *m_window;
    FFT *m_fft;
    float *m_re;
    float *m_im;
};

// The base is constructed before m_impl, so the input sample rate it reports is ready to hand to
// Impl.
VampPluginInputDomainAdapter::VampPluginInputDomainAdapter(Vamp::Plugin *plugin) :
    PluginWrapper(plugin),
    m_impl(new Impl(plugin, getInputSampleRate()))
{
}

VampPluginInputDomainAdapter::~VampPluginInputDomainAdapter()
{
    delete m_impl;
}

bool
VampPluginInputDomainAdapter::initialise(size_t channels, size_t stepSize, size_t blockSize)
{
    return m_impl->initialise(channels, stepSize, blockSize);
}

VampPluginInputDomainAdapter::InputDomain
VampPluginInputDomainAdapter::getInputDomain() const
{
    // Always time domain, because Impl makes the spectra itself.
    return TimeDomain;
}

size_t
VampPluginInputDomainAdapter::getPreferredBlockSize() const
{
    return m_impl->preferredBlockSize();
}

size_t
VampPluginInputDomainAdapter::getPreferredStepSize() const
{
    return m_impl->preferredStepSize();
}

VampPluginInputDomainAdapter::FeatureSet
VampPluginInputDomainAdapter::process(const float *const *inputBuffers, Vamp::RealTime timestamp)
{
    return m_impl->process(inputBuffers, timestamp);
}

Vamp::RealTime
VampPluginInputDomainAdapter::getTimestampAdjustment() const
{
    return m_impl->timestampAdjustment();
}

} // namespace Vortel
