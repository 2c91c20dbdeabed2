#pragma once

// The offline stretcher's per-channel worker: processes its channel's chunks
// as input arrives, until the channel's output is complete or it is told to
// abandon. Created and stopped by the stretcher on the caller's thread.

#include "MalleoStretcherImpl.h"

#include "system/Condition.h"
#include "system/Thread.h"

#include <atomic>

namespace Vortel {

class MalleoStretcher::Impl::ProcessThread : public Thread {
public:
    ProcessThread(Impl *stretcher, unsigned int channel);
    ~ProcessThread() override;

    void run() override;

    // Called by the stretcher after feeding input.
    void notifyInputReady();
    // Makes the thread stop at its next check (within its 50 ms wait).
    void abandon();

    unsigned int channel() const { return m_channel; }

private:
    Impl *m_stretcher;
    unsigned int m_channel;
    Condition m_dataAvailable;
    std::atomic<bool> m_abandoning;
};

} // namespace Vortel
