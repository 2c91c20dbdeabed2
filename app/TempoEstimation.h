#pragma once

// The tempo of the stored audio: about ten seconds of it, chosen by how much
// is stored, run through the tempo estimator. GUI thread; the reading thread
// may still be appending to the store meanwhile.

#include <cstdint>
#include <set>
#include <vector>

namespace TAVO {

class AudioBlockStore;

struct TempoBlockRange {
    int first;   // first block analysed
    int last;    // last block analysed, included
};

// totalFrames: the file's length once decoding has finished, else 0;
// storedFrames: what is stored so far, counting every block as full. Ten
// seconds around the middle of a finished file; seconds 30 to 40 of a file
// still loading once 40 are there, else its latest ten seconds; the first
// ten seconds when there is less.
TempoBlockRange tempoBlockRange(int64_t totalFrames, int64_t storedFrames, int sampleRate, int blockFrames);

// Adds up to four of the estimator's candidate tempi, in their order, that
// lie in [60, 180] and at least 3 bpm from every tempo already in the set.
void addTempoCandidates(const std::vector<float> &values, std::set<float> *candidates);

// The estimate (0 when none), the tempo at which the whole file lasts one beat
// (0 unless readingFinished) and the candidates with the estimate among them.
// Each block is copied under the store lock and analysed from the copy, so a
// store cleared meanwhile never pulls a block from under the analysis.
void estimateStoreTempo(const AudioBlockStore &store, bool readingFinished,
                        float *estimate, float *loopTempo, std::set<float> *candidates);

}
