/*
 * Keeps per-name call counts, summed times and worst times in a fixed table of atomic slots, and
 * formats them as text. accumulate() hashes the name's pointer to a slot, claims an empty slot by
 * compare-and-swap, and folds the time in with lock-free updates. report() copies each claimed
 * slot once into snapshots, ranks those by total, average, worst, call count and name, and prints
 * each ranking. The enable flag is a separate static that ProfilePoint reads before it times
 * anything.
 */
#include "system/ProfileTable.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <type_traits>
#include <vector>

namespace Vortel {

static_assert(std::is_trivially_destructible<ProfileTable>::value, "the table outlives every point");

ProfileTable &ProfileTable::instance()
{
    static ProfileTable table;
    return table;
}

bool ProfileTable::enabledByEnvironment(const char *value)
{
    if (!value) return false;
    // An exact, case-sensitive match against this list, so "True" or "On" leave recording off.
    for (const char *on : {"1", "on", "yes", "true", "ON", "YES", "TRUE"}) {
        if (std::strcmp(value, on) == 0) return true;
    }
    return false;
}

// Read once, during static initialisation; a point that runs before this
// (another static initialiser) finds it off.
std::atomic<bool> ProfileTable::s_enabled{ProfileTable::enabledByEnvironment(std::getenv("MALLEO_PROFILE"))};


void ProfileTable::setEnabled(bool enabled)
{
    s_enabled.store(enabled, std::memory_order_relaxed);
}

void ProfileTable::accumulate(const char *name, float milliseconds)
{
    if (!name) return;
    // Open addressing on the pointer value; an entry's name is set once, by
    // compare-and-swap, and never changes.
    const uintptr_t key = reinterpret_cast<uintptr_t>(name);
    // Example: a pointer 0x1000 gives (0x200 ^ 0) % 1024 = 512, so probing starts at slot 512 and
    // moves up one slot at a time, wrapping from 1023 to 0.
    unsigned int index = unsigned((key >> 3) ^ (key >> 13)) % unsigned(capacity);
    // When all 1024 slots hold other names, the loop ends without recording anything.
    for (int probe = 0; probe < capacity; ++probe, index = (index + 1) % unsigned(capacity)) {
        Entry &e = m_entries[index];
        const char *current = e.name.load(std::memory_order_acquire);
        if (current == nullptr) {
            // A failed swap loads the slot's current name into current; if another thread has just
            // stored this same name, control falls through and records into that slot.
            if (!e.name.compare_exchange_strong(current, name, std::memory_order_acq_rel)) {
                if (current != name) continue; // another name took it first
            }
        } else if (current != name) {
            continue;
        }
        e.count.fetch_add(1, std::memory_order_relaxed);
        float total = e.total.load(std::memory_order_relaxed);
        // Retries with the freshly loaded total until no other thread has changed it in between,
        // so concurrent adds are not lost.
        while (!e.total.compare_exchange_weak(total, total + milliseconds, std::memory_order_relaxed)) {
        }
        float worst = e.worst.load(std::memory_order_relaxed);
        // Stops once the stored worst is already at least this time, or once this time has been
        // stored.
        while (milliseconds > worst &&
               !e.worst.compare_exchange_weak(worst, milliseconds, std::memory_order_relaxed)) {
        }
        return;
    }
}

namespace {

struct Snapshot {
    const char *name;
    int count;
    float total;
    float worst;
};

void appendLine(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendLine(std::string &out, const char *format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Formatted text longer than 255 characters is cut to that length.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    out += buffer;
}

template <typename V>
void appendRanked(std::string &out, const char *heading, const std::multimap<V, const char *> &ranked,
                  const char *format)
{
    out += heading;
    // Reverse iteration lists the largest value first; names with equal values come in reverse
    // insertion order.
    for (auto i = ranked.rbegin(); i != ranked.rend(); ++i) appendLine(out, format, i->second, i->first);
}

} // namespace

std::string ProfileTable::report() const
{
    std::vector<Snapshot> entries;
    for (const Entry &e : m_entries) {
        const char *name = e.name.load(std::memory_order_acquire);
        if (!name) continue;
        const int count = e.count.load(std::memory_order_relaxed);
        if (count == 0) continue; // being added right now
        entries.push_back({name, count, e.total.load(std::memory_order_relaxed),
                           e.worst.load(std::memory_order_relaxed)});
    }

    std::multimap<float, const char *> byTotal, byAverage, byWorst;
    std::multimap<int, const char *> byCount;
    std::multimap<std::string, const Snapshot *> byName;
    for (const Snapshot &s : entries) {
        byTotal.insert({s.total, s.name});
        byAverage.insert({s.total / float(s.count), s.name});
        byWorst.insert({s.worst, s.name});
        byCount.insert({s.count, s.name});
        // The pointer into entries stays valid because the vector is not changed after the first
        // loop.
        byName.insert({std::string(s.name), &s});
    }

    std::string out = "Profiling points [Wall time]:\n";
    appendRanked(out, "\nBy total:\n", byTotal, "%-40s  %f ms\n");
    appendRanked(out, "\nBy average:\n", byAverage, "%-40s  %f ms\n");
    appendRanked(out, "\nBy worst case:\n", byWorst, "%-40s  %f ms\n");
    out += "\nBy number of calls:\n";
    for (auto i = byCount.rbegin(); i != byCount.rend(); ++i) appendLine(out, "%-40s  %d\n", i->second, i->first);
    out += "\nBy name:\n";
    for (const auto &item : byName) {
        const Snapshot &s = *item.second;
        appendLine(out, "%s(%d):\n", s.name, s.count);
        appendLine(out, "\tReal: \t%f ms      \t[%f ms total]\n", double(s.total / float(s.count)), double(s.total));
        appendLine(out, "\tWorst:\t%f ms/call\n", double(s.worst));
    }
    return out;
}

void ProfileTable::dump() const
{
    std::cerr << report();
}

} // namespace Vortel
