#include "ProcessorImpl.h"

namespace TAVO {

void Processor::Impl::pull(int count, float *const *buffers, int bufferCount)
{
    for (int c = 0; c < bufferCount; ++c) {
        for (int i = 0; i < count; ++i) buffers[c][i] = 0.f;
    }
}

}
