#include "VellumtapeCore/Stores/BootSequence.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::writeFile;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each case: the file as it lies, the boots with chunks (and their newest names), this
// boot; the order given and the file left behind. Every boot with chunks is in the order.
TEST(BootSequence, OrdersEveryBootWithChunks) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QHash<QString, double> present;
        std::optional<QString> current;
        QStringList order;
        std::optional<QByteArray> written; // the file afterwards
    };
    const Case cases[] = {
        {"no file: the boots by their newest names, then this one", std::nullopt, {{"b", 500}, {"a", 900}}, "c",
         {"b", "a", "c"}, "b\na\nc\n"},
        {"this boot named and nothing missing: as kept, not written again", "a\nb\nc\n", {{"a", 1}, {"b", 2}}, "c",
         {"a", "b", "c"}, "a\nb\nc\n"},
        {"this boot named, another boot with chunks missing: it goes before this one",
         "a\nc\n", {{"a", 1}, {"x", 9}, {"c", 3}}, "c", {"a", "x", "c"}, "a\nx\nc\n"},
        {"missing boots before this one by their names; boots without chunks leave the file",
         "gone\nc\nlater\n", {{"y", 20}, {"x", 10}, {"later", 5}}, "c", {"x", "y", "c", "later"}, "x\ny\nc\nlater\n"},
        {"a new boot: the kept ones that have chunks, the unknown ones, then it",
         "a\ngone\nb\n", {{"a", 1}, {"b", 2}, {"x", 0}}, "d", {"a", "b", "x", "d"}, "a\nb\nx\nd\n"},
        {"lines that are no boot id, and repeats, are skipped", "a\n\nb c\na\n#\nc\n", {{"a", 1}}, "c", {"a", "c"},
         "a\n\nb c\na\n#\nc\n"},
        {"without this boot's clock: as kept", "a\nb\n", {{"a", 1}, {"x", 2}}, std::nullopt, {"a", "b"}, "a\nb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("boots");
        if (c.file) writeFile(path, *c.file);
        EXPECT_EQ(BootSequence(path).including(c.current, c.present), c.order);
        EXPECT_EQ(contents(path), c.written.value_or(QByteArray()));
        // What was written is read back as given.
        if (c.written && c.current) {
            EXPECT_EQ(BootSequence(path).including(c.current, c.present), c.order);
        }
    }
}

// A file of just under the limit read and completed whole (each id once, in its order); one
// over the limit reads as none and is written anew with the boots that have chunks.
TEST(BootSequence, ALargeFileIsReadWholeAndATooLargeOneNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.filePath("boots");
    QByteArray bytes;
    QStringList ids;
    for (int i = 0; bytes.size() < 64 * 1024 - 8; ++i) {
        const QString id = QString::number(i, 36);
        ids << id;
        bytes += id.toLatin1() + '\n';
    }
    bytes += ids.first().toLatin1() + '\n'; // a repeat
    writeFile(path, bytes);
    ASSERT_LE(bytes.size(), 64 * 1024);
    EXPECT_EQ(BootSequence(path).read(), ids);
    EXPECT_EQ(BootSequence(path).including(ids.last(), {{ids.first(), 1}, {"new-one", 2}}),
              (QStringList{ids.first(), "new-one", ids.last()}));
    EXPECT_EQ(contents(path), ids.first().toLatin1() + "\nnew-one\n" + ids.last().toLatin1() + '\n');

    writeFile(path, QByteArray(64 * 1024 + 1, 'a'));
    EXPECT_TRUE(BootSequence(path).read().isEmpty());
    EXPECT_EQ(BootSequence(path).including("c", {{"b", 1}}), (QStringList{"b", "c"}));
    EXPECT_EQ(contents(path), "b\nc\n");
}
