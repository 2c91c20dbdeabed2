/*
 * Forks a child to run a test body and collects its result through a close-on-exec pipe: the child
 * writes the body's returned or thrown text and leaves with _exit, while the parent reads to end
 * of file and then reaps it. enterPrivateMounts, called inside such a child, gives that process a
 * mount namespace of its own, adding a user namespace when not running as root.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {

void writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // Retries after a signal interruption, but stops on any other error or a zero-length
        // write, so the parent may receive only part of the text.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short write counts as failure, since these proc files are written in a single call.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

}

ChildOutcome runInChild(const std::function<std::string()> &body)
{
    ChildOutcome outcome;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return outcome;
    // Flushing before fork keeps buffered stdio output from being printed twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return outcome;
    }
    if (child == 0) {
        ::close(channel[0]);
        int status = 0;
        std::string text;
        try {
            text = body();
        } catch (const std::exception &e) {
            text = std::string("threw: ") + e.what();
            status = 1;
        } catch (...) {
            text = "threw";
            status = 1;
        }
        writeAll(channel[1], text);
        std::fflush(nullptr);
        _exit(status);
    }
    ::close(channel[1]);
    // The parent's write end is already closed, so read returns zero once the child's copy goes.
    // Reading before waitpid keeps a child whose text overfills the pipe from blocking forever.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outcome.text.append(buffer, size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    outcome.pid = child;
    // exitStatus stays -1 when the child was ended by a signal.
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

bool enterPrivateMounts()
{
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The result is not checked here; only the two map writes decide success.
        writeFile("/proc/self/setgroups", "deny");
        // Maps the caller's own uid and gid onto themselves, one id each, so files keep their
        // owner inside the namespace.
        if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
            return false;
        }
    }
    // What we mount stays ours, and goes with the child.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}
