#include "ProcessorImpl.h"

#include "fileio/AudioReadStream.h"
#include "system/Allocators.h"

#include <QMutexLocker>

#include <algorithm>
#include <iostream>
#include <new>

namespace TAVO {

Processor::FileReadThread::FileReadThread(Processor::Impl *processor, AudioBlockStore *store,
                                          Vortel::AudioReadStream *stream) :
    status(Reading),
    m_processor(processor),
    m_store(store),
    m_stream(stream)
{
}

Processor::FileReadThread::~FileReadThread()
{
    stop();
    wait();
}

QString Processor::FileReadThread::failure() const
{
    QMutexLocker locker(&m_failureMutex);
    return m_failure;
}

void Processor::FileReadThread::finishWith(int newStatus)
{
    // A stop request from the GUI stands: the thread is being replaced.
    int expected = Reading;
    status.compare_exchange_strong(expected, newStatus, std::memory_order_relaxed);
}

void Processor::FileReadThread::run()
{
    // Whichever way reading ends, the previous file's blocks that it did
    // not reuse are freed.
    struct SparesReleased {
        AudioBlockStore *store;
        ~SparesReleased() { store->releaseSpares(); }
    } released { m_store };
    const int channels = int(m_stream->getChannelCount());
    try {
        readBlocks();
    } catch (const std::bad_alloc &) {
        // Any store lock taken on the way was released as the exception left
        // its scope, so taking the process lock here keeps the lock order.
        m_processor->clearStoreUnderProcessLock();
        std::cerr << "Failed to allocate " << m_processor->blockSize << " frames "
                  << " of " << channels << " channels" << std::endl;
        finishWith(OutOfMemory);
        return;
    } catch (const std::exception &e) {
        // What was read stays playable; the reason is kept for the window.
        {
            QMutexLocker locker(&m_failureMutex);
            m_failure = QString::fromUtf8(e.what());
        }
        std::cerr << "Reading stopped before the end of the file: " << e.what() << std::endl;
        m_store->finishWithoutShortBlock();
        finishWith(Finished);
    } catch (...) {
        {
            QMutexLocker locker(&m_failureMutex);
            m_failure = QStringLiteral("unknown decoder failure");
        }
        std::cerr << "Reading stopped before the end of the file: unknown decoder failure" << std::endl;
        m_store->finishWithoutShortBlock();
        finishWith(Finished);
    }
    std::cerr << "Finished reading data" << std::endl;
}

void Processor::FileReadThread::readBlocks()
{
    const int blockFrames = m_processor->blockSize;
    const int channels = int(m_stream->getChannelCount());
    const size_t samples = size_t(blockFrames) * size_t(channels);

    while (status.load(std::memory_order_relaxed) == Reading) {
        float *block = m_store->takeBlock(int(samples));
        size_t got = 0;
        try {
            got = m_stream->readInterleaved(size_t(blockFrames), block);
        } catch (...) {
            Vortel::freeAligned(block);
            throw;
        }
        const int frames = int(std::min(got, size_t(blockFrames)));
        if (frames < blockFrames) {
            std::fill(block + size_t(frames) * size_t(channels), block + samples, 0.f);
        }
        if (frames > 0) {
            m_store->append(block, frames);
        } else {
            Vortel::freeAligned(block);
            m_store->finishWithoutShortBlock();
        }
        if (frames < blockFrames) finishWith(Finished);
    }
}

}
