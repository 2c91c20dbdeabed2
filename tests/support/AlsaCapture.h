#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

// A private ALSA set-up for tests that play through a real PortAudio stream
// without a sound card. It makes a temporary home folder whose .asoundrc turns
// the default PCM into an ALSA "file" plugin over the "null" device, writing
// raw 32-bit float frames, so the stream's callback runs unpaced (much faster
// than real time) and the test reads back exactly what was played.
//
// PortAudio and ALSA read and cache their configuration once per process, so
// the playing part of a test runs in a child process (runInChild) that sees
// this set-up from its start; the parent then inspects the capture.
namespace TestSupport {

class AlsaCapture {
public:
    enum class Device {
        FileOverNull, // the default PCM records into capturePath()
        None          // the default PCM is a card that does not exist: on a
                      // machine without sound cards PortAudio finds no output
    };

    explicit AlsaCapture(Device device = Device::FileOverNull);
    ~AlsaCapture();
    AlsaCapture(const AlsaCapture &) = delete;
    AlsaCapture &operator=(const AlsaCapture &) = delete;

    const std::string &home() const { return m_home; }
    const std::string &capturePath() const { return m_capture; }

    // Runs body in a forked child whose HOME and ALSA environment point at this
    // set-up, with its standard output and error going to a file. Returns the
    // child's exit status: body's result, or -1 when the child crashed or had
    // to be killed after timeoutSeconds. The calling process must not have
    // started PortAudio or any other thread-owning library state it relies on
    // in the child.
    int runInChild(const std::function<int()> &body, double timeoutSeconds = 60.0);

    // What the last child printed on standard error and standard output.
    std::string childOutput() const;

    // Size of the capture so far in stereo float frames (usable from the child
    // to bound a run by what has been played).
    long capturedFrames() const;

    // The capture as interleaved stereo float frames.
    std::vector<float> captured() const;

    // In the child: waits until predicate() holds, polling every millisecond,
    // for at most timeoutSeconds. Returns whether it held.
    static bool waitFor(const std::function<bool()> &predicate, double timeoutSeconds = 20.0);

private:
    Device m_device;
    std::string m_home;
    std::string m_capture;
    std::string m_output;
};

// A block of memory shared between the test and the child it forks: the child
// records what its source saw, the parent reads it after the child has ended.
// T must be trivially copyable (atomics of lock-free types are fine).
void *mapSharedMemory(std::size_t bytes);
void unmapSharedMemory(void *memory, std::size_t bytes);

template <typename T>
class SharedRecord {
public:
    SharedRecord() : m_memory(mapSharedMemory(sizeof(T))) { new (m_memory) T(); }
    ~SharedRecord() { unmapSharedMemory(m_memory, sizeof(T)); }
    SharedRecord(const SharedRecord &) = delete;
    SharedRecord &operator=(const SharedRecord &) = delete;
    T *operator->() { return static_cast<T *>(m_memory); }
    T &operator*() { return *static_cast<T *>(m_memory); }

private:
    void *m_memory;
};

} // namespace TestSupport
