/*
 * Tempo estimation always reports zero tempos, no candidates, and success.
 */
#include "ProcessorImpl.h"

namespace TAVO {

bool Processor::estimateTempo(float *estimate, float *loopTempo, std::set<float> *candidates)
{
    *estimate = 0.f;
    *loopTempo = 0.f;
    candidates->clear();
    return true;
}

}
