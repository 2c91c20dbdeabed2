/*
 * Runs one channel's processing on its own thread: run() calls processChunks in a loop, signals
 * the stretcher's space condition whenever chunks were produced, then waits up to 50 ms for
 * notifyInputReady unless input is already readable. It leaves the loop once the channel's
 * totalInput is no longer -1 and its ring is empty, then makes one last processChunks pass.
 * abandon() only sets a flag that run() checks after each wait.
 */
#include "MalleoStretcherThread.h"
#include "ChannelState.h"

#include <iostream>
#include <string>

namespace Vortel {

MalleoStretcher::Impl::ProcessThread::ProcessThread(Impl *stretcher, unsigned int channel) :
    m_stretcher(stretcher),
    m_channel(channel),
    m_dataAvailable(std::string("data ") + char('A' + channel % 26)),
    m_abandoning(false)
{
}

MalleoStretcher::Impl::ProcessThread::~ProcessThread()
{
    // The stretcher has joined the thread before deleting it; a running
    // body would otherwise outlive this part of the object.
    wait();
}

void MalleoStretcher::Impl::ProcessThread::run()
{
    Impl &s = *m_stretcher;
    const int debugLevel = s.m_debugLevel;
    ChannelState &cd = *s.m_channelStates[m_channel];

    if (debugLevel > 1) std::cerr << "thread " << m_channel << " getting going" << std::endl;

    // When total input is already set and the ring is empty, the loop is skipped and only the
    // final pass runs.
    if (!(cd.totalInput.load() != -1 && cd.inputBuffer->readSpace() == 0)) {
        for (;;) {
            bool any = false, last = false;
            s.processChunks(m_channel, any, last);
            if (last) break;

            if (any) {
                s.m_spaceCondition.lock();
                s.m_spaceCondition.signal();
                s.m_spaceCondition.unlock();
            }

            m_dataAvailable.lock();
            // The test is made under the same lock that notifyInputReady signals under, and the
            // timeout bounds how long an abandon goes unseen.
            if (!s.testInbufReadSpace(m_channel) && !m_abandoning) {
                m_dataAvailable.wait(50000);
            }
            m_dataAvailable.unlock();

            if (m_abandoning) {
                if (debugLevel > 1) std::cerr << "thread " << m_channel << " abandoning" << std::endl;
                return;
            }

            if (!(cd.totalInput.load() == -1 || cd.inputBuffer->readSpace() > 0)) break;
        }
    }

    // This last pass is where processChunks finishes the channel; the signal wakes any waiter for
    // output space.
    bool any = false, last = false;
    s.processChunks(m_channel, any, last);
    s.m_spaceCondition.lock();
    s.m_spaceCondition.signal();
    s.m_spaceCondition.unlock();

    if (debugLevel > 1) std::cerr << "thread " << m_channel << " done" << std::endl;
}

void MalleoStretcher::Impl::ProcessThread::notifyInputReady()
{
    m_dataAvailable.lock();
    m_dataAvailable.signal();
    m_dataAvailable.unlock();
}

void MalleoStretcher::Impl::ProcessThread::abandon()
{
    // No lock or signal here, so run() notices it only after its current wait ends.
    m_abandoning = true;
}

} // namespace Vortel
