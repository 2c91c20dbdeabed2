#include "system/ThingTagTable.h"

#include <algorithm>

namespace Vortel {

bool ThingTagTable::insertIfAbsent(const QString &tag, const QString &uri)
{
    if (m_uris.contains(tag)) return false;
    m_uris.insert(tag, uri);
    m_entries.push_back(Entry{tag, hashOf(tag)});
    return true;
}

bool ThingTagTable::contains(const QString &tag) const
{
    return m_uris.contains(tag);
}

QString ThingTagTable::uriFor(const QString &tag) const
{
    return m_uris.value(tag);
}

QStringList ThingTagTable::tags() const
{
    const unsigned int buckets = bucketCountFor(size());
    std::vector<Entry> ordered(m_entries);
    // Stable: tags sharing a bucket keep their insertion order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [buckets](const Entry &a, const Entry &b) {
                         return a.hash % buckets < b.hash % buckets;
                     });
    QStringList result;
    result.reserve(int(ordered.size()));
    for (const Entry &e : ordered) result.push_back(e.tag);
    return result;
}

unsigned int ThingTagTable::hashOf(const QString &tag)
{
    unsigned int h = 0;
    const ushort *p = tag.utf16();
    for (int i = 0; i < tag.size(); ++i) {
        h = (h << 4) + p[i];
        h ^= (h & 0xf0000000u) >> 23;
        h &= 0x0fffffffu;
    }
    return h;
}

unsigned int ThingTagTable::bucketCountFor(int n)
{
    // Primes just above successive powers of two; the table grows to the next
    // one only when it holds more tags than buckets.
    static const unsigned int counts[] = {17, 37, 67, 131, 257, 521, 1031, 2053, 4099};
    for (unsigned int c : counts) {
        if (unsigned(n) <= c) return c;
    }
    return counts[sizeof(counts) / sizeof(counts[0]) - 1];
}

} // namespace Vortel
