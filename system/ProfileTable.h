#pragma once

// The process-wide table of profiled operations: per name, how often it ran,
// its total and its worst time, and a text report of them. accumulate() may
// be called from any number of threads at once, the audio thread included: it
// takes no lock and allocates nothing (a fixed table of atomics, keyed by the
// name's pointer). report() may run alongside and sees each entry's latest
// values.

#include <atomic>
#include <string>

namespace Vortel {

class ProfileTable {
public:
    // The one table; never destroyed, so points may still record during exit.
    static ProfileTable &instance();

    // Adds one call of the named operation lasting the given milliseconds.
    void accumulate(const char *name, float milliseconds);

    std::string report() const;
    // Writes report() to standard error.
    void dump() const;

    // Recording is off unless the environment variable MALLEO_PROFILE reads
    // as on ("1", "on", "yes" or "true") when the program starts: a point
    // is two clock readings and a table update, tens of nanoseconds, paid on
    // every chunk of a stretch. A point opened while recording is off costs
    // one atomic load and records nothing. setEnabled() overrides the
    // environment from then on.
    static void setEnabled(bool enabled);
    static bool isEnabled() { return s_enabled.load(std::memory_order_relaxed); }

    // Whether a value of MALLEO_PROFILE (null when unset) switches recording on.
    static bool enabledByEnvironment(const char *value);

    // Names beyond this many distinct ones are not recorded.
    static constexpr int capacity = 1024;

    // Constant-initialised and trivially destroyed: the process-wide table
    // exists before any code runs and is never torn down, and making it
    // costs no allocation on whichever thread profiles first.
    constexpr ProfileTable() = default;
    ProfileTable(const ProfileTable &) = delete;
    ProfileTable &operator=(const ProfileTable &) = delete;

private:
    struct Entry {
        std::atomic<const char *> name{nullptr};
        std::atomic<int> count{0};
        std::atomic<float> total{0.0f};
        std::atomic<float> worst{0.0f};
    };
    Entry m_entries[capacity];
    static std::atomic<bool> s_enabled;
};

} // namespace Vortel
