// VampPluginInputDomainAdapter around a recording plug-in: size rules and
// refusals, the spectra and timestamps it hands on, and its pass-through.

#include "dsp/FixedTempoEstimator.h"
#include "dsp/VampPluginInputDomainAdapter.h"

#include "support/HeapCounter.h"
#include "system/Profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Vortel::VampPluginInputDomainAdapter;

namespace {

// Sample rate given to every plug-in built here; the timestamp checks turn frames into time at the
// same 44100 so the two agree.
const float rate = 44100.f;

// What the recording plug-in saw; owned by the test because the adapter owns
// the plug-in.
struct Record {
    // Set only inside the plug-in's initialise, so it stays false when the adapter refuses a block
    // size before reaching the plug-in.
    bool initialised = false;
    size_t channels = 0, step = 0, block = 0;
    // Each timestamp the plug-in's process received, in order, so the adapter's shift of
    // timestamps can be read off frame by frame.
    std::vector<Vamp::RealTime> timestamps;
    // Sized by initialise: for a frequency-domain plug-in each channel holds block + 2 floats, the
    // interleaved real and imaginary parts of bins 0 to block/2; for a time-domain one it holds
    // block samples.
    std::vector<std::vector<float>> lastInput; // per channel
    // Kept as a pointer so the pass-through test can check that the caller's own array reached the
    // plug-in, not a copy.
    const float *const *lastBuffers = nullptr;
};

// Vamp plug-in that computes nothing: it reports the domain and preferred sizes it was built with
// and writes what initialise and process receive into a Record held by reference, which outlives
// the adapter that deletes the plug-in.
class RecordingPlugin : public Vamp::Plugin {
public:
    RecordingPlugin(Record &record, InputDomain domain, size_t block, size_t step) :
        Vamp::Plugin(rate), m_record(record), m_domain(domain), m_block(block), m_step(step)
    {
    }

    std::string getIdentifier() const override { return "recorder"; }
    std::string getName() const override { return ""; }
    std::string getDescription() const override { return ""; }
    std::string getMaker() const override { return ""; }
    int getPluginVersion() const override { return 1; }
    std::string getCopyright() const override { return ""; }
    size_t getMaxChannelCount() const override { return 2; }

    bool initialise(size_t channels, size_t step, size_t block) override
    {
        m_record.initialised = true;
        m_record.channels = channels;
        m_record.step = step;
        m_record.block = block;
        // For example, a block of 256 gives 129 complex bins, 258 floats, which the cosine test
        // checks as the length of each channel.
        const size_t values = m_domain == FrequencyDomain ? block + 2 : block;
        m_record.lastInput.assign(channels, std::vector<float>(values));
        m_record.timestamps.reserve(64);
        return true;
    }
    void reset() override {}
    InputDomain getInputDomain() const override { return m_domain; }
    size_t getPreferredBlockSize() const override { return m_block; }
    size_t getPreferredStepSize() const override { return m_step; }
    OutputList getOutputDescriptors() const override { return {}; }

    // Copies as many floats per channel as initialise sized, so a process call without a prior
    // initialise copies nothing, and the copy is taken before the adapter can reuse its buffers.
    FeatureSet process(const float *const *buffers, Vamp::RealTime timestamp) override
    {
        m_record.lastBuffers = buffers;
        m_record.timestamps.push_back(timestamp);
        for (size_t c = 0; c < m_record.lastInput.size(); ++c) {
            std::copy(buffers[c], buffers[c] + m_record.lastInput[c].size(),
                      m_record.lastInput[c].begin());
        }
        return {};
    }
    FeatureSet getRemainingFeatures() override { return {}; }

private:
    Record &m_record;
    InputDomain m_domain;
    size_t m_block, m_step;
};

// Returns an owning raw pointer that each test wraps or deletes; the defaults 256 and 64 match the
// initialise calls below, so the plug-in's preferences and the host's request agree.
VampPluginInputDomainAdapter *frequencyAdapter(Record &record, size_t block = 256, size_t step = 64)
{
    return new VampPluginInputDomainAdapter(
        new RecordingPlugin(record, Vamp::Plugin::FrequencyDomain, block, step));
}

// Prefix of every message the adapter prints from initialise and the size queries; the expected
// stderr texts below are built from it, so it must track the adapter's wording exactly.
const std::string context = "VampPluginInputDomainAdapter::Impl::initialise: ";

} // namespace

struct RefusalCase {
    size_t block;
    std::string message;
};

class AdapterRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refusal must return false, print exactly one error line and never reach the wrapped plug-in,
// which would otherwise be left initialised for a block size the adapter cannot transform.
TEST_P(AdapterRefusal, RefusesTheBlockSizeWithoutInitialisingThePlugin)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(adapter->initialise(1, 64, GetParam().block));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
    EXPECT_FALSE(record.initialised);
}

// 0 and 1 fall under the lower limit; 300 lies between 256 and 512 and is refused outright here,
// whereas the block-size query below rounds such a value instead.
INSTANTIATE_TEST_SUITE_P(BlockSizes, AdapterRefusal,
    ::testing::Values(
        RefusalCase{0, "ERROR: " + context + "blocksize < 2 not supported\n"},
        RefusalCase{1, "ERROR: " + context + "blocksize < 2 not supported\n"},
        RefusalCase{300, "ERROR: " + context + "non-power-of-two\nblocksize 300 not supported\n"}));

// The plug-in sees the host's channel, step and block values unchanged, and the adapter itself
// reports time domain because it takes samples and turns them into spectra.
TEST(VampPluginInputDomainAdapter, PowerOfTwoBlockInitialisesThePluginWithTheSameValues)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    EXPECT_TRUE(adapter->initialise(2, 64, 256));
    EXPECT_TRUE(record.initialised);
    EXPECT_EQ(record.channels, 2u);
    EXPECT_EQ(record.step, 64u);
    EXPECT_EQ(record.block, 256u);
    EXPECT_EQ(adapter->getInputDomain(), Vamp::Plugin::TimeDomain);
}

struct SizeCase {
    size_t preferredBlock, preferredStep;
    size_t block, step;
    std::string warning; // printed by the block-size query
};

class AdapterSizes : public ::testing::TestWithParam<SizeCase> {};

// Only the block-size query's stderr is compared; the step query's output is captured just to keep
// it off the test log.
TEST_P(AdapterSizes, MakesThePreferredBlockAPowerOfTwo)
{
    const SizeCase c = GetParam();
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(
        frequencyAdapter(record, c.preferredBlock, c.preferredStep));
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapter->getPreferredBlockSize(), c.block);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapter->getPreferredStepSize(), c.step);
    testing::internal::GetCapturedStderr();
}

// Worked cases: 0 and 0 give 1024 and 512; a missing step becomes half the adjusted block, so 7
// rounds to 8 and the step to 4. Rounding goes to the nearest power of two, ties downward: 3 gives
// 2, 6 gives 4. A given step, as 100 with block 1000, is kept while the block goes to 1024.
INSTANTIATE_TEST_SUITE_P(Preferences, AdapterSizes,
    ::testing::Values(
        SizeCase{0, 0, 1024, 512, ""},
        SizeCase{256, 64, 256, 64, ""},
        SizeCase{256, 0, 256, 128, ""},
        SizeCase{1, 0, 2, 1,
                 "WARNING: " + context + "blocksize < 2 not\nsupported, increasing from 1 to 2\n"},
        SizeCase{3, 0, 2, 1, "WARNING: " + context +
                 "non-power-of-two\nblocksize 3 not supported, using blocksize 2 instead\n"},
        SizeCase{6, 0, 4, 2, "WARNING: " + context +
                 "non-power-of-two\nblocksize 6 not supported, using blocksize 4 instead\n"},
        SizeCase{7, 0, 8, 4, "WARNING: " + context +
                 "non-power-of-two\nblocksize 7 not supported, using blocksize 8 instead\n"},
        SizeCase{1000, 100, 1024, 100, "WARNING: " + context +
                 "non-power-of-two\nblocksize 1000 not supported, using blocksize 1024 instead\n"}));

// With a time-domain plug-in the adapter adds nothing: 300 is neither rounded nor refused, step 0
// is passed on as is, nothing is printed and timestamps are not shifted.
TEST(VampPluginInputDomainAdapter, TimeDomainPluginPassesThroughUntouched)
{
    Record record;
    VampPluginInputDomainAdapter adapter(
        new RecordingPlugin(record, Vamp::Plugin::TimeDomain, 300, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapter.getPreferredBlockSize(), 300u);
    EXPECT_EQ(adapter.getPreferredStepSize(), 0u);
    EXPECT_TRUE(adapter.initialise(1, 300, 300)); // no power of two needed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(adapter.getTimestampAdjustment(), Vamp::RealTime::zeroTime);

    std::vector<float> samples(300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i);
    const float *buffers[] = { samples.data() };
    const Vamp::RealTime t(1, 500);
    adapter.process(buffers, t);
    // The same array of channel pointers arrives, showing no copy or transform stands in between.
    EXPECT_EQ(record.lastBuffers, buffers);
    ASSERT_EQ(record.timestamps.size(), 1u);
    EXPECT_EQ(record.timestamps[0], t);
    EXPECT_EQ(record.lastInput[0], samples);
}

TEST(VampPluginInputDomainAdapter, TimestampsMoveToTheBlockCentre)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    // Before initialise there is no block length to take half of, so the shift is zero.
    EXPECT_EQ(adapter->getTimestampAdjustment(), Vamp::RealTime::zeroTime); // no block yet
    ASSERT_TRUE(adapter->initialise(1, 64, 256));
    const Vamp::RealTime half = Vamp::RealTime::frame2RealTime(128, 44100);
    // After initialise the shift is half the block: 128 frames at 44100 Hz, which is 128 / 44100 ≈
    // 0.0029025 seconds.
    EXPECT_EQ(adapter->getTimestampAdjustment(), half);
    EXPECT_NEAR(half.sec + half.nsec * 1e-9, 0.0029025, 1e-7);

    std::vector<float> silence(256, 0.f);
    const float *buffers[] = { silence.data() };
    for (int k = 0; k < 4; ++k) {
        adapter->process(buffers, Vamp::RealTime::frame2RealTime(k * 64, 44100));
    }
    ASSERT_EQ(record.timestamps.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        // Each host timestamp of k × 64 frames reaches the plug-in as k × 64 + 128, so every
        // block's time marks its centre.
        EXPECT_EQ(Vamp::RealTime::realTime2Frame(record.timestamps[k], 44100), k * 64 + 128);
    }
}

// Hann-windowed unit cosine at bin 8 of 256 points: 64 at bin 8 and -32 at bins
// 7 and 9; swapping the halves multiplies bin k by (-1)^k, so 32, 64, 32, all
// real. An impulse at the centre moves to time 0 and has a flat spectrum.
TEST(VampPluginInputDomainAdapter, SpectraOfACosineAndACentredImpulse)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    // Two channels, so each one must be windowed and transformed on its own without one
    // overwriting the other.
    ASSERT_TRUE(adapter->initialise(2, 64, 256));

    std::vector<float> cosine(256), impulse(256, 0.f);
    for (int t = 0; t < 256; ++t) cosine[t] = float(std::cos(2.0 * M_PI * 8.0 * t / 256.0));
    impulse[128] = 1.f;
    const float *buffers[] = { cosine.data(), impulse.data() };
    adapter->process(buffers, Vamp::RealTime::zeroTime);

    ASSERT_EQ(record.lastInput.size(), 2u);
    const std::vector<float> &c = record.lastInput[0];
    const std::vector<float> &d = record.lastInput[1];
    ASSERT_EQ(c.size(), 258u);
    // Only bins 0 to 128 exist for 256 points; bin k sits at k × 2 (real) and k × 2 + 1
    // (imaginary).
    for (int k = 0; k <= 128; ++k) {
        const float expected = k == 8 ? 64.f : (k == 7 || k == 9) ? 32.f : 0.f;
        EXPECT_NEAR(c[k * 2], expected, 1e-3) << "bin " << k;
        EXPECT_NEAR(c[k * 2 + 1], 0.f, 1e-3) << "bin " << k;
        // The Hann window is 1 at index 128, so the impulse keeps unit height and every bin reads
        // exactly 1.
        EXPECT_NEAR(d[k * 2], 1.f, 1e-5) << "bin " << k;
        EXPECT_NEAR(d[k * 2 + 1], 0.f, 1e-5) << "bin " << k;
    }
    // The caller's samples are not windowed in place.
    EXPECT_EQ(impulse[128], 1.f);
    // The window is 0 at index 0, so this sample would read 0 had the adapter windowed the
    // caller's buffer instead of a copy.
    EXPECT_EQ(cosine[0], 1.f);
}

// Initialising again with 1024 must replace the 256-point window, transform and buffers: the
// spectrum grows to 1026 floats and the timestamp shift to 512 frames.
TEST(VampPluginInputDomainAdapter, ASecondInitialiseRebuildsForTheNewBlockSize)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    ASSERT_TRUE(adapter->initialise(1, 64, 256));
    ASSERT_TRUE(adapter->initialise(1, 256, 1024));
    std::vector<float> impulse(1024, 0.f);
    impulse[512] = 1.f;
    const float *buffers[] = { impulse.data() };
    adapter->process(buffers, Vamp::RealTime::zeroTime);
    ASSERT_EQ(record.lastInput[0].size(), 1026u);
    for (int k = 0; k <= 512; ++k) EXPECT_NEAR(record.lastInput[0][k * 2], 1.f, 1e-5) << k;
    EXPECT_EQ(record.timestamps[0], Vamp::RealTime::frame2RealTime(512, 44100));
}

// Our part of the estimator's chain, the adapter around the estimator,
// initialised a second time after a run answers as it did the first time.
// (The host SDK's buffering and channel adapters do not free their buffers
// when initialised again: a host builds a new chain of those instead.)
TEST(VampPluginInputDomainAdapter, EstimatorInitialisedAgainAnswersAsTheFirstTime)
{
    const int step = 64, block = 256;
    auto clicks = [&](double bpm) {
        // Samples between clicks: at 120 bpm 60 × 44100 / 120 = 22050, at 100 bpm 26460.
        const int period = int(std::lround(60.0 * rate / bpm));
        // Eleven seconds of audio, 485100 samples, with clicks starting at sample 1000.
        std::vector<float> v(size_t(11 * rate), 0.f);
        for (size_t i = 1000; i < v.size(); i += size_t(period)) v[i] = 0.8f;
        return v;
    };
    // Feeds blocks at 64-sample hops and returns the first value of output 0 as soon as one
    // appears; otherwise asks for the remaining features, and gives 0 when none come.
    auto estimate = [&](VampPluginInputDomainAdapter &adapter, const std::vector<float> &in) {
        for (size_t start = 0; start + block <= in.size(); start += step) {
            const float *buffers[] = { in.data() + start };
            const auto fs = adapter.process(
                buffers, Vamp::RealTime::frame2RealTime(long(start), unsigned(rate)));
            if (fs.count(0)) return fs.at(0).at(0).values.at(0);
        }
        const auto fs = adapter.getRemainingFeatures();
        return fs.count(0) ? fs.at(0).at(0).values.at(0) : 0.f;
    };
    testing::internal::CaptureStderr(); // the estimator lists its candidates

    VampPluginInputDomainAdapter fresh(new Vortel::FixedTempoEstimator(rate));
    ASSERT_TRUE(fresh.initialise(1, step, block));
    // A freshly built adapter gives the reference value that a reused one must match.
    const float expected = estimate(fresh, clicks(120));
    EXPECT_NEAR(expected, 120.f, 0.5f);

    VampPluginInputDomainAdapter adapter(new Vortel::FixedTempoEstimator(rate));
    ASSERT_TRUE(adapter.initialise(1, step, block));
    EXPECT_NEAR(estimate(adapter, clicks(100)), 100.f, 0.5f);
    ASSERT_TRUE(adapter.initialise(1, step, block));
    // Exact equality: any window, buffer or estimator state left over from the 100-bpm run would
    // shift the result.
    EXPECT_EQ(estimate(adapter, clicks(120)), expected);
    testing::internal::GetCapturedStderr();
}

TEST(VampPluginInputDomainAdapter, ProcessBeforeInitialiseIsRefused)
{
    Record record;
    std::unique_ptr<VampPluginInputDomainAdapter> adapter(frequencyAdapter(record));
    std::vector<float> samples(256, 0.f);
    const float *buffers[] = { samples.data() };
    testing::internal::CaptureStderr();
    // Before initialise, process returns no features, prints one error and never calls the
    // plug-in.
    EXPECT_TRUE(adapter->process(buffers, Vamp::RealTime::zeroTime).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: VampPluginInputDomainAdapter::Impl::process: not initialised\n");
    EXPECT_TRUE(record.timestamps.empty());

    // Nor after a refused initialise.
    testing::internal::CaptureStderr();
    // A refused initialise leaves the adapter uninitialised, so the following process is refused
    // too and the plug-in still sees nothing.
    EXPECT_FALSE(adapter->initialise(1, 64, 300));
    EXPECT_TRUE(adapter->process(buffers, Vamp::RealTime::zeroTime).empty());
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(record.timestamps.empty());
}

TEST(VampPluginInputDomainAdapter, ProcessAllocatesNothing)
{
    VampPluginInputDomainAdapter adapter(new Vortel::FixedTempoEstimator(rate));
    ASSERT_TRUE(adapter.initialise(1, 64, 256));
    std::vector<float> samples(256);
    for (int t = 0; t < 256; ++t) samples[t] = float(std::sin(t * 0.3));
    const float *buffers[] = { samples.data() };
    // The process-wide profile table that the transform reports to is made
    // on its first use by anyone; that is not this adapter's allocation.
    { Vortel::ProfilePoint warmUp("VampPluginInputDomainAdapterTest warm-up"); }
    // Counts heap allocations from here on; all 100 process calls must make none, so everything
    // process needs must already be set up by initialise.
    TestSupport::HeapCounter heap;
    for (int k = 0; k < 100; ++k) {
        adapter.process(buffers, Vamp::RealTime::frame2RealTime(k * 64, 44100));
    }
    EXPECT_EQ(heap.count(), 0);
}

// The estimator refuses a second initialise and keeps its first block size;
// the adapter must not then feed it spectra of the new, smaller size.
TEST(VampPluginInputDomainAdapter, APluginThatRefusesInitialiseIsNotFed)
{
    VampPluginInputDomainAdapter adapter(new Vortel::FixedTempoEstimator(rate));
    ASSERT_TRUE(adapter.initialise(1, 64, 256));
    testing::internal::CaptureStderr();
    // The estimator takes one channel only.
    EXPECT_FALSE(adapter.initialise(2, 64, 128));
    std::vector<float> samples(128, 0.25f);
    const float *buffers[] = { samples.data(), samples.data() };
    // Although the first initialise succeeded, the refused second one leaves the adapter
    // uninitialised, so no 128-point spectra reach an estimator that still expects 256.
    EXPECT_TRUE(adapter.process(buffers, Vamp::RealTime::zeroTime).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: VampPluginInputDomainAdapter::Impl::process: not initialised\n");
}
