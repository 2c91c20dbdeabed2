/*
 * Tests the registry that maps URIs and short tags to builders of products. Each test uses its own
 * Product family, so each Factory<Family> singleton is separate and tests cannot see each other's
 * registrations. The first getInstance of a family runs registerThingBuilders<Family> once, and
 * builders register themselves as they are constructed. Products come from create, which takes a
 * URI, or createFor, which takes a tag, and each product reports which builder made it. The tests
 * also cover the first-claim-wins tag rule, the fixed tag order, duplicate URI warnings and
 * ThingTagTable on its own.
 */
#include "system/ThingFactory.h"

#include "support/AnalysisCerrCapture.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <type_traits>

using namespace Vortel;

namespace {

using TestSupport::CerrCapture;

// The twelve tags both family-1 builders claim, listed in a different order from the one getTags
// returns.
const QStringList readerTags = {"aiff", "aif", "au", "avi", "m4a", "m4b",
                                "m4p", "m4v", "mov", "mp3", "mp4", "wav"};

// Each test works on a family of its own, so that the process-wide factories
// of different tests never meet. A product records which builder made it.
template <int Family>
struct Product {
    explicit Product(QString p) : parameter(p) {}
    virtual ~Product() {}
    virtual QString maker() const = 0;
    QString parameter;
};

template <int Family, int Which>
struct Made : Product<Family> {
    explicit Made(QString p) : Product<Family>(p) {}
    // Which is the builder's number, so a maker() of "2" means the second builder made the
    // product.
    QString maker() const override { return QString::number(Which); }
};

template <int Family>
using Factory = ThingFactory<Product<Family>, QString>;

template <int Family, int Which>
using Builder = ConcreteThingBuilder<Made<Family, Which>, Product<Family>, QString>;

// Shared by all families; only the change across a first use means anything, since test order sets
// the starting value.
int registrationCalls = 0;

// The registration of every family used below. Family 1 copies the readers'
// registration: two builders with the same twelve tags.
template <int Family>
void registerThingBuilders(Factory<Family> &)
{
    ++registrationCalls;
    // Family is a template argument, so each instantiation takes at most one branch; families 4 to
    // 6 get nothing here.
    if (Family == 1) {
        // Static builders are constructed on the first call only and register as they are built;
        // the first claims every tag, so the second, with the same list, gains none.
        static Builder<Family, 1> first(thingUri("/rdf/vortel/fileio/First"), readerTags);
        static Builder<Family, 2> second(thingUri("/rdf/vortel/fileio/Second"), readerTags);
    } else if (Family == 2) {
        static Builder<Family, 1> wav(thingUri("/rdf/vortel/fileio/Wav"), QStringList{"wav"});
        static Builder<Family, 2> m4a(thingUri("/rdf/vortel/fileio/M4a"), QStringList{"m4a"});
    } else if (Family == 3) {
        // Built without a tag list, these are reachable by URI alone.
        static Builder<Family, 1> a(thingUri("/rdf/vortel/dsp/A"));
        static Builder<Family, 2> b(thingUri("/rdf/vortel/dsp/B"));
    }
}

template <int Family>
QString makerOf(Product<Family> *p)
{
    // Owning the product deletes it even when an assertion fails; a null product gives "null"
    // instead of a crash.
    std::unique_ptr<Product<Family>> owned(p);
    return owned ? owned->maker() : QString("null");
}

} // namespace

TEST(ThingFactory, BuildsByUriAndByTagWithTheFirstClaimKeepingEachTag)
{
    auto &f = Factory<1>::getInstance();
    for (const QString &tag : readerTags) {
        std::unique_ptr<Product<1>> p(f.createFor(tag, "/x/song." + tag));
        ASSERT_TRUE(p) << tag.toStdString();
        EXPECT_EQ(p->maker(), "1") << tag.toStdString();
        EXPECT_EQ(p->parameter, "/x/song." + tag);
    }
    // The second builder claimed no tag but is still reachable by its URI.
    EXPECT_EQ(makerOf<1>(f.create(thingUri("/rdf/vortel/fileio/Second"), "p")), "2");
    EXPECT_EQ(makerOf<1>(f.create(thingUri("/rdf/vortel/fileio/First"), "p")), "1");
}

TEST(ThingFactory, TagListComesOutInTheFixedOrderEveryRun)
{
    // The order is neither registration order nor sorted; pinning it keeps lists built from
    // getTags the same between runs.
    EXPECT_EQ(Factory<1>::getInstance().getTags(),
              (QStringList{"m4a", "m4b", "au", "wav", "m4v", "aiff", "aif", "mov",
                           "mp3", "mp4", "avi", "m4p"}));
    EXPECT_EQ(Factory<2>::getInstance().getTags(), (QStringList{"m4a", "wav"}));
}

TEST(ThingFactory, FactoryWithoutTagsListsNone)
{
    auto &f = Factory<3>::getInstance();
    EXPECT_TRUE(f.getTags().isEmpty());
    EXPECT_EQ(makerOf<3>(f.create(thingUri("/rdf/vortel/dsp/B"), "")), "2");
}

TEST(ThingFactory, RegistrationRunsOnceOnFirstUse)
{
    // The count is read after this call, so it is the baseline before the first real use.
    Factory<4>::registrationInstance(); // not a use: nothing registered yet
    const int before = registrationCalls;
    Factory<4>::getInstance();
    Factory<4>::getInstance().getTags();
    EXPECT_EQ(registrationCalls, before + 1);
}

TEST(ThingFactory, UnknownTagsAndUrisThrowTheEmptyExceptions)
{
    auto &f = Factory<1>::getInstance();
    // An empty tag or URI is not special-cased: it matches nothing and throws like any other
    // unknown key.
    EXPECT_THROW(f.createFor("", "p"), UnknownTagException);
    EXPECT_THROW(f.createFor("ogg", "p"), UnknownTagException);
    EXPECT_THROW(f.createFor("WAV", "p"), UnknownTagException); // exact comparison
    EXPECT_THROW(f.create(thingUri("/rdf/vortel/fileio/Missing"), "p"), UnknownThingException);
    EXPECT_THROW(f.create("", "p"), UnknownThingException);

    // The exceptions are empty, non-polymorphic tags with no std::exception base, so a catch of
    // std::exception will not see them; callers must catch them by type.
    static_assert(std::is_empty<UnknownTagException>::value, "no fields");
    static_assert(std::is_empty<UnknownThingException>::value, "no fields");
    static_assert(!std::is_base_of<std::exception, UnknownTagException>::value, "no base");
    static_assert(!std::is_base_of<std::exception, UnknownThingException>::value, "no base");
    static_assert(!std::is_polymorphic<UnknownTagException>::value, "no virtuals");
}

TEST(ThingFactory, DuplicateUriWarnsWithTheNewTagsAndReplacesTheBuilder)
{
    auto &f = Factory<5>::getInstance();
    // Static, so running this test again in the same process does not construct or register it a
    // second time.
    static Builder<5, 1> original(thingUri("/rdf/vortel/fileio/Dup"), QStringList{"x"});
    std::string warning;
    {
        CerrCapture capture;
        // Re-registering a URI replaces its builder and prints one warning to cerr listing the new
        // tags; the capture covers only this construction.
        static Builder<5, 2> replacement(thingUri("/rdf/vortel/fileio/Dup"), QStringList{"a", "b"});
        warning = capture.text();
    }
    EXPECT_EQ(warning, "Vortel::ThingFactory::registerBuilder: WARNING: Duplicate URI: "
                       "https://www.tallowmere.com/rdf/vortel/fileio/Dup (with tags: a b )\n");
    // The replaced builder's tag now leads to the new builder through the URI.
    EXPECT_EQ(makerOf<5>(f.createFor("x", "p")), "2");
    EXPECT_EQ(makerOf<5>(f.createFor("a", "p")), "2");
    // Three tags: x from the original plus a and b from the replacement.
    EXPECT_EQ(f.getTags().size(), 3);

    {
        CerrCapture capture;
        // A duplicate without tags warns with no tag list; tag b, bound to the URI, now reaches
        // this builder.
        static Builder<5, 3> untagged(thingUri("/rdf/vortel/fileio/Dup"));
        warning = capture.text();
    }
    EXPECT_EQ(warning, "Vortel::ThingFactory::registerBuilder: WARNING: Duplicate URI: "
                       "https://www.tallowmere.com/rdf/vortel/fileio/Dup\n");
    EXPECT_EQ(makerOf<5>(f.createFor("b", "p")), "3");
}

namespace {
struct NullBuilder : AbstractThingBuilder<Product<6>, QString> {
    // Returns null for every parameter, to show the factory hands a builder's null back instead of
    // throwing.
    Product<6> *build(QString) override { return nullptr; }
};
} // namespace

TEST(ThingFactory, NullFromABuilderPassesThrough)
{
    static NullBuilder nullBuilder;
    auto &f = Factory<6>::getInstance();
    // Registering by hand with a plain string URI works like a self-registering builder.
    f.registerBuilder("null", &nullBuilder, QStringList{"n"});
    EXPECT_EQ(f.create("null", "p"), nullptr);
    EXPECT_EQ(f.createFor("n", "p"), nullptr);
}

TEST(ThingTagTable, KeepsEveryTagBeyondOneBucketRoundAndStaysCaseSensitive)
{
    ThingTagTable table;
    QStringList added;
    for (int i = 0; i < 40; ++i) {
        const QString tag = QString("t%1").arg(i);
        EXPECT_TRUE(table.insertIfAbsent(tag, "u"));
        added << tag;
    }
    // A second insert of an existing tag returns false and keeps the first URI.
    EXPECT_FALSE(table.insertIfAbsent("t3", "other"));
    EXPECT_EQ(table.uriFor("t3"), "u");
    // The case differs, so T3 is a new key.
    EXPECT_TRUE(table.insertIfAbsent("T3", "other"));
    EXPECT_EQ(table.uriFor("T3"), "other");
    added << "T3";

    QStringList listed = table.tags();
    EXPECT_EQ(listed.size(), 41);
    EXPECT_EQ(listed, table.tags()); // the same order every time
    listed.sort();
    added.sort();
    EXPECT_EQ(listed, added);
}
