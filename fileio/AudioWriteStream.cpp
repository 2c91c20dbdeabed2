/*
 * Stores the target's path, channel count and rate for the concrete writers.
 */
#include "AudioWriteStream.h"

namespace Vortel {

AudioWriteStream::AudioWriteStream(Target target)
    : m_path(target.path), m_channelCount(target.channelCount), m_sampleRate(target.sampleRate)
{
}

AudioWriteStream::~AudioWriteStream()
{
}

}
