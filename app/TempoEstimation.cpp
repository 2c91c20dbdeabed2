/*
 * Picks a ten-second stretch of block-stored audio, copies it block by block under the store's
 * lock, and feeds the copies to a tempo estimator wrapped in channel, buffering and input-domain
 * adapters. The estimator's output 1 supplies candidate tempi, which addTempoCandidates() filters
 * into the set, and output 0 supplies the single estimate, which is added as well. The loop tempo
 * is derived from the frame count once reading has finished.
 */
#include "TempoEstimation.h"

#include "AudioBlockStore.h"

#include "dsp/FixedTempoEstimator.h"
#include "dsp/VampPluginInputDomainAdapter.h"

#include <vamp-hostsdk/PluginBufferingAdapter.h>
#include <vamp-hostsdk/PluginChannelAdapter.h>

#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace TAVO {

namespace {

const int maximumCandidates = 4;
const float lowestCandidate = 60.f;
const float highestCandidate = 180.f;
const float candidateSpacing = 3.f;

bool hasOutput(const Vamp::Plugin::FeatureSet &features, int output)
{
    auto it = features.find(output);
    return it != features.end() && !it->second.empty();
}

}

TempoBlockRange tempoBlockRange(int64_t totalFrames, int64_t storedFrames, int sampleRate, int blockFrames)
{
    const int64_t ten = int64_t(10) * sampleRate;
    int64_t start = 0, end = ten;
    if (totalFrames > 0) {
        // Example at 44100 Hz with 1024-frame blocks: a finished 3,000,000-frame file gives frames
        // 1,279,500 to 1,720,500, blocks 1249 to 1680; a finished file of up to ten seconds keeps
        // frames 0 to 441,000.
        if (totalFrames / 2 > ten / 2) {
            start = totalFrames / 2 - ten / 2;
            end = start + ten;
        }
    } else if (storedFrames >= ten + int64_t(30) * sampleRate) {
        start = int64_t(30) * sampleRate;
        end = int64_t(40) * sampleRate;
    } else if (storedFrames - ten >= 0) {
        start = storedFrames - ten;
        end = storedFrames;
    }
    // The last block is end / blockFrames and is included, so the range may reach one block past
    // the ten seconds.
    return { int(start / blockFrames), int(end / blockFrames) };
}

void addTempoCandidates(const std::vector<float> &values, std::set<float> *candidates)
{
    int added = 0;
    for (size_t i = 0; i < values.size() && added < maximumCandidates; ++i) {
        const float tempo = values[i];
        // Written so that NaN fails too; tempi already added in this call count for the spacing as
        // well.
        if (!(tempo >= lowestCandidate && tempo <= highestCandidate)) continue;
        bool tooClose = false;
        for (float existing : *candidates) {
            if (std::fabs(existing - tempo) < candidateSpacing) {
                tooClose = true;
                break;
            }
        }
        if (tooClose) continue;
        candidates->insert(tempo);
        ++added;
    }
}

void estimateStoreTempo(const AudioBlockStore &store, bool readingFinished,
                        float *estimate, float *loopTempo, std::set<float> *candidates)
{
    *estimate = 0.f;
    *loopTempo = 0.f;
    // Everything is zeroed first, so each early return leaves no estimate, no loop tempo and no
    // candidates.
    candidates->clear();

    const int rate = store.sampleRate.load(std::memory_order_relaxed);
    const int channels = store.channelCount.load(std::memory_order_relaxed);
    if (rate <= 0 || channels <= 0) return;

    const int blockFrames = store.blockSize;
    int64_t total = 0;
    if (readingFinished) {
        total = store.getTotalFrames();
        // Example: 2,646,000 frames at 44100 Hz last 60 s, one beat per minute, so the loop tempo
        // is 1.
        if (total > 0) *loopTempo = 1.f / float(total) * 60.f * float(rate);
    }

    // Each adapter owns what it wraps.
    std::unique_ptr<Vamp::HostExt::PluginChannelAdapter> plugin(
        new Vamp::HostExt::PluginChannelAdapter(
            new Vamp::HostExt::PluginBufferingAdapter(
                new Vortel::VampPluginInputDomainAdapter(
                    new Vortel::FixedTempoEstimator(float(rate))))));

    Vamp::Plugin::FeatureSet features;
    if (!plugin->initialise(size_t(channels), size_t(blockFrames), size_t(blockFrames))) {
        std::cerr << "initialise failed" << std::endl;
        return;
    }

    const TempoBlockRange range = tempoBlockRange(total, total > 0 ? total : store.getTotalFrames(),
                                                  rate, blockFrames);
    std::vector<float> copy(size_t(blockFrames) * size_t(channels));
    bool haveCandidates = false;
    for (int b = range.first; b <= range.last; ++b) {
        bool copied = false;
        {
            QMutexLocker locker(&store.mutex);
            // The channel count is checked again because a block stored with a different count
            // would not match the copy's size.
            if (size_t(b) < store.blocks.size() &&
                store.channelCount.load(std::memory_order_relaxed) == channels) {
                std::copy(store.blocks[size_t(b)], store.blocks[size_t(b)] + copy.size(), copy.begin());
                copied = true;
            }
        }
        if (!copied) break;
        features = plugin->processInterleaved(
            copy.data(), Vamp::RealTime::frame2RealTime(long(b) * blockFrames, unsigned(rate)));
        // The analysis stops at the first block that yields candidates; otherwise the remaining
        // features are flushed after the loop.
        if (hasOutput(features, 1)) {
            haveCandidates = true;
            break;
        }
    }
    if (!haveCandidates) features = plugin->getRemainingFeatures();

    if (hasOutput(features, 1)) addTempoCandidates(features[1][0].values, candidates);
    if (hasOutput(features, 0) && !features[0][0].values.empty()) {
        *estimate = features[0][0].values[0];
        candidates->insert(*estimate);
    }
}

}
