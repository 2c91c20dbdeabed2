#include "support/AlsaCapture.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace {

constexpr int stereo = 2;

std::string makeTemporaryFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/malleo-alsa-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("AlsaCapture: cannot make a temporary folder");
    return std::string(name.data());
}

void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
    if (!out) throw std::runtime_error("AlsaCapture: cannot write " + path);
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The child sees only this set-up: no other user or desktop configuration, and
// no attempt to start a JACK server, which PortAudio's JACK host would try.
void enterSetUp(const std::string &home, const std::string &output)
{
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("ALSA_CARD");
    unsetenv("ALSA_PCM_CARD");
    unsetenv("ALSA_PCM_DEVICE");
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);

    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
}

} // namespace

AlsaCapture::AlsaCapture(Device device) : m_device(device)
{
    m_home = makeTemporaryFolder();
    m_capture = m_home + "/capture.raw";
    m_output = m_home + "/child-output.txt";
    mkdir((m_home + "/.config").c_str(), 0700);

    std::string rc;
    if (m_device == Device::FileOverNull) {
        // The file plugin passes the stream's own format through to "null",
        // which accepts anything, so the capture holds exactly the stream's
        // float frames with no conversion on the way.
        rc = "pcm.!default {\n"
             "    type file\n"
             "    slave.pcm \"null\"\n"
             "    file \"" + m_capture + "\"\n"
             "    format \"raw\"\n"
             "}\n";
    } else {
        rc = "pcm.!default {\n"
             "    type hw\n"
             "    card 99\n"
             "}\n"
             "ctl.!default {\n"
             "    type hw\n"
             "    card 99\n"
             "}\n";
    }
    writeFile(m_home + "/.asoundrc", rc);
}

AlsaCapture::~AlsaCapture()
{
    for (const std::string &path : {m_capture, m_output, m_home + "/.asoundrc"}) {
        ::unlink(path.c_str());
    }
    ::rmdir((m_home + "/.config").c_str());
    ::rmdir(m_home.c_str());
}

int AlsaCapture::runInChild(const std::function<int()> &body, double timeoutSeconds)
{
    ::unlink(m_capture.c_str());
    std::fflush(nullptr);

    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The child and whatever it starts form a group of their own, so that
        // a test that gives up on them ends them all: a program left playing
        // into the capture file would fill the disc.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        enterSetUp(m_home, m_output);
        int status = 1;
        try {
            status = body();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "AlsaCapture: child threw: %s\n", e.what());
            status = 1;
        } catch (...) {
            std::fprintf(stderr, "AlsaCapture: child threw\n");
            status = 1;
        }
        std::fflush(nullptr);
        // No static destructors or test-framework exit handlers in the child.
        _exit(status);
    }
    setpgid(child, child); // whichever of the two runs first

    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    while (true) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(-child, SIGKILL); // anything the child started and left running
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

std::string AlsaCapture::childOutput() const
{
    return readFile(m_output);
}

long AlsaCapture::capturedFrames() const
{
    struct stat info;
    if (stat(m_capture.c_str(), &info) != 0) return 0;
    return long(info.st_size / (sizeof(float) * stereo));
}

std::vector<float> AlsaCapture::captured() const
{
    const std::string bytes = readFile(m_capture);
    std::vector<float> frames(bytes.size() / (sizeof(float) * stereo) * stereo);
    std::memcpy(frames.data(), bytes.data(), frames.size() * sizeof(float));
    return frames;
}

bool AlsaCapture::waitFor(const std::function<bool()> &predicate, double timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration<double>(timeoutSeconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        usleep(1000);
    }
    return true;
}

void *mapSharedMemory(std::size_t bytes)
{
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return memory;
}

void unmapSharedMemory(void *memory, std::size_t bytes)
{
    munmap(memory, bytes);
}

} // namespace TestSupport
