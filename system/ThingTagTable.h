#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

namespace Vortel {

// The tag-to-URI table of a thing factory. Tags are listed in one fixed order,
// the same in every run: they are grouped by a small string hash into 17
// buckets (more buckets only past 17 tags), buckets in ascending order and the
// tags of one bucket in the order they were added. The open dialog's pattern
// list and the extension lists have always come out in this order, so it is
// kept explicitly instead of relying on a hash container's iteration order,
// which changes from run to run. Not thread-safe: filled once, then only read.
class ThingTagTable {
public:
    // Maps tag to uri unless the tag is already mapped (the first claim keeps
    // it). Returns whether the tag was added.
    bool insertIfAbsent(const QString &tag, const QString &uri);

    bool contains(const QString &tag) const;
    // The URI of a mapped tag; an empty string for an unmapped one.
    QString uriFor(const QString &tag) const;

    // Every mapped tag, in the fixed order described above.
    QStringList tags() const;

    int size() const { return int(m_entries.size()); }

    // The string hash that decides a tag's bucket: four-bit shifts over the
    // UTF-16 code units, folded to 28 bits.
    static unsigned int hashOf(const QString &tag);
    // The number of buckets for a table of n tags.
    static unsigned int bucketCountFor(int n);

private:
    struct Entry {
        QString tag;
        unsigned int hash;
    };
    std::vector<Entry> m_entries; // insertion order
    QMap<QString, QString> m_uris;  // exact, case-sensitive lookup
};

} // namespace Vortel
