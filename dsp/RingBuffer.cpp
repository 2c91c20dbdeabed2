#include "dsp/RingBuffer.h"

// The two instances the program uses, compiled once here.
template class Vortel::RingBuffer<float>;
template class Vortel::RingBuffer<int>;
