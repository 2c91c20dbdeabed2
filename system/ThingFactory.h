#pragma once

#include "system/ThingTagTable.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <iostream>

// A process-wide registry per product family: builders register under a URI
// and a list of short tags, and products are later built by URI or by tag
// without naming their concrete class. Registration and look-ups happen on one
// thread (start-up, then the GUI thread); the factory takes no locks.
//
// Filling a factory: a family provides, in the namespace of its product type,
//
//     void registerThingBuilders(Vortel::ThingFactory<T, P> &factory);
//
// which constructs the family's builders in their fixed order. getInstance()
// calls it exactly once, on first use, so the registration order never depends
// on the link order or on the initialisation order of static objects in
// different source files. Builders made there are best kept as function-local
// statics: they are then destroyed before the factory at exit.

namespace Vortel {

// The fixed base of every builder's URI (the maker's web address); families
// append "/rdf/vortel/fileio/" or "/rdf/vortel/dsp/" and the class name.
inline QString thingUri(const QString &path)
{
    return QStringLiteral("https://www.tallowmere.com") + path;
}

// Thrown by value by ThingFactory::createFor for a tag that no builder claimed.
class UnknownTagException {
};

// Thrown by value by ThingFactory::create for a URI that has no builder.
class UnknownThingException {
};

template <typename T, typename P>
class AbstractThingBuilder {
public:
    virtual ~AbstractThingBuilder() {}
    // A new product that the caller owns.
    virtual T *build(P) = 0;
};

template <typename T, typename P>
class ThingFactory {
public:
    typedef AbstractThingBuilder<T, P> Builder;

    // The process-wide instance for (T, P), filled by the family's
    // registerThingBuilders on first use.
    static ThingFactory &getInstance() {
        static ThingFactory &filled = fill();
        return filled;
    }

    // The same instance, without running the family's registration. Builders
    // register through this one, so that a builder constructed while the
    // registration runs does not re-enter getInstance.
    static ThingFactory &registrationInstance() {
        static ThingFactory instance;
        return instance;
    }

    // A duplicate URI replaces the earlier builder, with a warning. Each tag
    // maps to uri unless an earlier builder claimed it already.
    void registerBuilder(const QString &uri, Builder *builder, const QStringList &tags) {
        if (m_registry.contains(uri)) {
            QString tagText;
            for (const QString &tag : tags) tagText += tag + QLatin1Char(' ');
            warnDuplicate(uri + QLatin1String(" (with tags: ") + tagText + QLatin1Char(')'));
        }
        m_registry[uri] = builder;
        for (const QString &tag : tags) m_tags.insertIfAbsent(tag, uri);
    }

    void registerBuilder(const QString &uri, Builder *builder) {
        if (m_registry.contains(uri)) warnDuplicate(uri);
        m_registry[uri] = builder;
    }

    // A new T built by the builder registered under uri, owned by the caller;
    // null when that builder returns null.
    T *create(const QString &uri, P p) {
        auto it = m_registry.constFind(uri);
        if (it == m_registry.constEnd()) throw UnknownThingException();
        return it.value()->build(p);
    }

    // A new T built by the builder that claimed the tag.
    T *createFor(const QString &tag, P p) {
        if (!m_tags.contains(tag)) throw UnknownTagException();
        return create(m_tags.uriFor(tag), p);
    }

    // Every claimed tag, in the table's fixed order (see ThingTagTable).
    QStringList getTags() const { return m_tags.tags(); }

    ThingFactory(const ThingFactory &) = delete;
    ThingFactory &operator=(const ThingFactory &) = delete;

private:
    ThingFactory() {}

    static ThingFactory &fill() {
        ThingFactory &f = registrationInstance();
        // Found by argument-dependent lookup in the family's namespace.
        registerThingBuilders(f);
        return f;
    }

    static void warnDuplicate(const QString &what) {
        std::cerr << "Vortel::ThingFactory::registerBuilder: WARNING: Duplicate URI: "
                  << what.toLocal8Bit().constData() << std::endl;
    }

    QHash<QString, Builder *> m_registry; // only looked up, never iterated
    ThingTagTable m_tags;
};

// Builds X from the family's parameter. Registers itself on construction; a
// builder is never removed from its factory, so it must outlive every use.
template <typename X, typename T, typename P>
class ConcreteThingBuilder : public AbstractThingBuilder<T, P> {
public:
    ConcreteThingBuilder(const QString &uri, const QStringList &tags) {
        ThingFactory<T, P>::registrationInstance().registerBuilder(uri, this, tags);
    }
    explicit ConcreteThingBuilder(const QString &uri) {
        ThingFactory<T, P>::registrationInstance().registerBuilder(uri, this);
    }
    T *build(P p) override { return new X(p); }
};

} // namespace Vortel
