/*
 * Implements the block list declared in the header, plus a pool of spare blocks. clear() moves the
 * file's blocks into the pool, and takeBlock() hands them back to the next reader. append() and
 * finishWithoutShortBlock() mark where the data ends, and the frame counts are taken under the
 * mutex. All spares have one size, m_spareSamples; when blockSize times channels changes, the pool
 * is emptied.
 */
#include "AudioBlockStore.h"

#include "system/Allocators.h"

#include <algorithm>
#include <new>

namespace TAVO {

AudioBlockStore::AudioBlockStore() :
    sampleRate(0),
    channelCount(0),
    blockSize(defaultBlockFrames),
    lastBlockFrames(defaultBlockFrames),
    generation(0),
    complete(false)
{
}

AudioBlockStore::~AudioBlockStore()
{
    clear();
    releaseSpares();
}

void AudioBlockStore::clear()
{
    QMutexLocker locker(&mutex);
    // Floats per block for the current channel count, with a minimum of one channel. For example,
    // 2048 frames of stereo gives 4096, so spares from a mono file (2048 floats) are freed here
    // rather than reused.
    const int samples = blockSize * std::max(1, channelCount.load(std::memory_order_relaxed));
    if (samples != m_spareSamples) {
        for (float *block : m_spares) Vortel::freeAligned(block);
        m_spares.clear();
        m_spareSamples = samples;
    }
    // When the spare list cannot grow, the blocks are freed instead, so clear() neither throws nor
    // leaks them.
    try {
        m_spares.insert(m_spares.end(), blocks.begin(), blocks.end());
    } catch (const std::bad_alloc &) {
        for (float *block : blocks) Vortel::freeAligned(block);
    }
    blocks.clear();
    // Gives back the list's own memory as well as emptying it.
    blocks.shrink_to_fit();
    lastBlockFrames = blockSize;
    complete = false;
    ++generation;
}

float *AudioBlockStore::takeBlock(int samples)
{
    {
        QMutexLocker locker(&mutex);
        // Only a spare of exactly the requested size is reused. The lock is released before any
        // new allocation.
        if (samples == m_spareSamples && !m_spares.empty()) {
            float *block = m_spares.back();
            m_spares.pop_back();
            return block;
        }
    }
    return Vortel::allocateAligned<float>(samples);
}

void AudioBlockStore::releaseSpares()
{
    QMutexLocker locker(&mutex);
    for (float *block : m_spares) Vortel::freeAligned(block);
    m_spares.clear();
    m_spares.shrink_to_fit();
}

int64_t AudioBlockStore::getTotalFrames() const
{
    QMutexLocker locker(&mutex);
    if (blocks.empty()) return 0;
    // For example, three blocks with 100 frames in the last give 100 + 2048 * 2 = 4196 frames.
    return int64_t(lastBlockFrames) + int64_t(blockSize) * int64_t(blocks.size() - 1);
}

int AudioBlockStore::getBlockCount() const
{
    QMutexLocker locker(&mutex);
    return int(blocks.size());
}

void AudioBlockStore::append(float *block, int frames)
{
    QMutexLocker locker(&mutex);
    try {
        blocks.push_back(block);
    } catch (...) {
        locker.unlock();
        Vortel::freeAligned(block);
        throw;
    }
    if (frames < blockSize) {
        lastBlockFrames = frames;
        complete = true;
    }
}

void AudioBlockStore::finishWithoutShortBlock()
{
    QMutexLocker locker(&mutex);
    // A failed read after a short block keeps that block's length.
    if (!complete) lastBlockFrames = blocks.empty() ? 0 : blockSize;
    complete = true;
}

}
