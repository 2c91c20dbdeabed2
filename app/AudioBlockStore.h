#pragma once

// The decoded audio of the open file: a list of blocks of blockSize frames,
// interleaved by channel, from the aligned allocator, owned here. Every block
// but the last is full and the tail of a short last block is zero, so the
// total is lastBlockFrames + blockSize * (blocks - 1), or 0 with no blocks.
//
// The reading thread appends; the GUI and audio threads look blocks up; all of
// them under `mutex`, held only for the list operation itself (the audio
// thread only ever tries it). Block contents
// may be read outside it by a holder of the processor's process lock, since
// clear() only runs under that lock; anybody else copies under `mutex`.
// sampleRate and channelCount are written under the process lock while no
// reader runs and read anywhere without a lock.

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <vector>

namespace TAVO {

class AudioBlockStore
{
public:
    static constexpr int defaultBlockFrames = 2048;

    AudioBlockStore();
    ~AudioBlockStore();

    AudioBlockStore(const AudioBlockStore &) = delete;
    AudioBlockStore &operator=(const AudioBlockStore &) = delete;

    std::atomic<int> sampleRate;
    std::atomic<int> channelCount;
    const int blockSize;
    int lastBlockFrames;            // guarded by mutex
    std::vector<float *> blocks;    // guarded by mutex
    unsigned generation;            // guarded by mutex; counts the clear() calls
    // Whether the reader has delivered everything it will: until then the
    // last block listed is only the decoded frontier, not the end of the
    // file. Guarded by mutex; set by a short block or finishWithoutShortBlock.
    bool complete;
    mutable QMutex mutex;

    // Gives up every block and sets lastBlockFrames back to blockSize.
    // Takes the store lock; call it with the process lock held. The blocks
    // are kept as spares for the next file's reader: a processor that
    // opens file after file (a batch worker's) decodes into memory it has
    // used before, where fresh pages for every file, faulted in on many
    // threads at once, cost more than the decoding.
    void clear();

    // A block of `samples` floats for the reader, contents undefined: a
    // spare when one of that size is left, else a new one (std::bad_alloc
    // when there is no memory). Takes the store lock.
    float *takeBlock(int samples);
    // Frees the spares the reader did not need; the reader calls it when it
    // ends, so that a shorter file does not keep a longer one's memory.
    // Takes the store lock.
    void releaseSpares();

    // Both take the store lock.
    int64_t getTotalFrames() const;
    int getBlockCount() const;

    // Takes the store lock and appends a block of blockSize * channelCount
    // floats that holds `frames` frames (1 .. blockSize), zero beyond them;
    // the store owns it from then on. A short block is the last: its frame
    // count becomes lastBlockFrames. std::bad_alloc when the list cannot
    // grow: the lock is released and the block freed before it leaves.
    void append(float *block, int frames);

    // Marks the end of the data when the file's length was a whole number of
    // blocks, or the file was empty (lastBlockFrames 0), or the reader failed
    // and what it read is all there will be. Takes the store lock.
    void finishWithoutShortBlock();

    // Under the store lock, calls use(const float *block, int frames) for
    // block `index` (frames: blockSize, or lastBlockFrames for the last one)
    // and returns true; false when there is no such block. Keep `use` short:
    // it runs with the lock held.
    template <typename Use>
    bool withBlock(int index, Use use) const
    {
        QMutexLocker locker(&mutex);
        if (index < 0 || size_t(index) >= blocks.size()) return false;
        const int frames = size_t(index) + 1 == blocks.size() ? lastBlockFrames : blockSize;
        use(static_cast<const float *>(blocks[size_t(index)]), frames);
        return true;
    }

private:
    std::vector<float *> m_spares; // guarded by mutex
    int m_spareSamples = 0;        // the size of each spare
};

}
