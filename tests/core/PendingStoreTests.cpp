/*
 * Checks the store that keeps one JSON file per pending capture, named after the capture's id.
 * Records are written through save() or planted by hand with one thing wrong, then read back
 * through all() or list(), which hand out just those that parse and point into their own session
 * folder. The store leaves unusable files where they are and list() names them. Refusals and
 * failed saves do not throw, so the tests look for them in the shared debug log.
 */
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vt;

namespace {

// The base class sets up the home first, then sessions, then the store; both initialisers read
// what was set before them, so this order has to stay.
class PendingStoreTest : public test::HomeTest {
protected:
    QString sessions = home->appSupport() + "/sessions";
    PendingStore store{home->appSupport() + "/pending", sessions};

    // Builds a record that the store accepts as it is: the folder is sessions/<id>, the audio lies
    // directly in it and the dates are whole seconds, because fractions are not stored. Tests
    // change single fields to get a refusal.
    PendingSession record(const QString& id) const {
        PendingSession s;
        s.id = id;
        s.sessionDirectory = QUrl::fromLocalFile(sessions + "/" + id);
        s.audioURL = QUrl::fromLocalFile(sessions + "/" + id + "/capture.m4a");
        s.captureStart = QDateTime::fromSecsSinceEpoch(1717171000, QTimeZone::utc());
        s.captureEnd = QDateTime::fromSecsSinceEpoch(1717171717, QTimeZone::utc());
        return s;
    }

    // Follows the store's own naming, so that a test can plant or inspect a record without going
    // through save().
    QString fileOf(const QString& id) const { return store.directory() + "/" + id + ".json"; }

    // Reads the raw file instead of asking the store, which lets a test see which keys were
    // written and in what form. If the file cannot be opened the expectation fails and the object
    // is empty.
    QJsonObject storedObject(const QString& id) const {
        QFile f(fileOf(id));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Sorted here so that the tests do not depend on the order in which the store lists its files.
    QStringList ids() const {
        QStringList out;
        for (const auto& s : store.all()) out << s.id;
        std::sort(out.begin(), out.end());
        return out;
    }

    // Matches part of a message, so a test can give the fixed beginning and the id and leave open
    // the reason that follows.
    static bool logged(const QString& text) {
        const auto entries = DebugLog::shared().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.message.contains(text); });
    }
};

} // namespace

TEST_F(PendingStoreTest, SavesAndReadsBackRecords) {
    EXPECT_TRUE(store.all().isEmpty()); // the folder does not exist yet

    PendingSession plain = record("tmp-1717171717000");
    plain.captureStart = QDateTime::fromMSecsSinceEpoch(1717171717900, QTimeZone::utc()); // fraction dropped
    store.save(plain);
    // Optional values that are not set must be missing from the file, not present as null.
    const QJsonObject o = storedObject(plain.id);
    EXPECT_FALSE(o.contains("driveFileId"));
    EXPECT_FALSE(o.contains("jobId"));
    // A capture without notes writes none (as records written before notes were kept).
    for (const char* key :
         {"attendees", "keywords", "eventTitle", "attendeeEmails", "channels", "parameters", "origin", "selections",
          "selectionsClock"})
        EXPECT_FALSE(o.contains(key)) << key;
    EXPECT_EQ(o.value("captureStart").toString(), "2024-05-31T16:08:37Z");
    EXPECT_EQ(o.value("stage").toString(), "uploading");
    // Folders are stored as file URLs, not as plain paths.
    EXPECT_EQ(o.value("sessionDirectory").toString(), QUrl::fromLocalFile(sessions + "/tmp-1717171717000").toString());

    // Sets each of the optional fields that were just checked to be absent, so the comparison of
    // whole records below covers them all.
    PendingSession full = record("file-42");
    full.stage = PendingSession::Stage::transcribing;
    full.driveFileId = "drive-1";
    full.jobId = "job/7";
    // In a URL "#" would start a fragment and "%" an escape, so the name comes back whole only if
    // both are encoded when written.
    full.audioURL = QUrl::fromLocalFile(sessions + "/file-42/회의 #1 100%.m4a"); // escapes survive
    // The notes the capture started with come back with it, in chip order.
    full.attendees = {"최민수", "김철수"};
    full.keywords = {"분기 보고", "Q3"};
    full.eventTitle = "주간 회의";
    full.attendeeEmails = {{"김철수", "kim@quarnix.example"}};
    // So do the range window's other choices, for a capture uploaded again after a restart.
    full.channels = {"mic", "sys"};
    full.parameters = TranscriptionParameters{QStringList{"김철수", "Q3"}, 0.35, QString("ko")};
    full.origin = "rewind";
    // And the stretches its audio is made of, to the millisecond, for a capture whose
    // audio was not made yet when the process ended.
    full.selections = {{1717171000.125, 1717171300.5}, {1717171400, 1717171717.999}};
    // With the clocks they were chosen against, to the last bit.
    full.selectionsClock = ChunkTimeline::Reading{1717171717.123456, BootTime{"8d5c0e7a-boot", 86400.000123}};
    store.save(full);
    EXPECT_EQ(storedObject("file-42").value("stage").toString(), "transcribing");
    EXPECT_EQ(storedObject("file-42").value("selections").toArray().size(), 2);

    QList<PendingSession> all = store.all();
    // Sorting by id puts "file-42" at index 0 and the "tmp-" record at index 1.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], full);
    // Compared by second, since the 900 ms given to save() are cut and the record no longer equals
    // the one passed in.
    EXPECT_EQ(all[1].captureStart.toSecsSinceEpoch(), 1717171717);
    EXPECT_EQ(all[1].captureStart.toMSecsSinceEpoch() % 1000, 0);
    EXPECT_FALSE(all[1].driveFileId);
    EXPECT_FALSE(all[1].jobId);

    // Saving again replaces the record; removing deletes it (twice is harmless).
    full.jobId = "job-8";
    // The same id means the same file: the count stays at two and the new job id takes the place
    // of the old one.
    store.save(full);
    EXPECT_EQ(storedObject("file-42").value("jobId").toString(), "job-8");
    EXPECT_EQ(QDir(store.directory()).entryList(QDir::Files).size(), 2);
    store.remove("file-42");
    store.remove("file-42");
    EXPECT_EQ(ids(), QStringList{"tmp-1717171717000"});
}

TEST_F(PendingStoreTest, SkipsUnreadableRecordsAndLeavesThem) {
    // Saved the normal way, this record shows that unreadable neighbours do not stop the listing.
    store.save(record("good"));
    PendingSession x = record("x");
    x.driveFileId = "d1";
    const QByteArray base = x.encode();
    // A record named after its file (as save() writes it) with one key changed.
    const auto named = [&](const char* file, const char* key, const QJsonValue& value) {
        // The id and both URLs are rewritten to fit the file name up to its first dot, so
        // "bad-stage.json" holds the id "bad-stage". Otherwise the record would be refused for its
        // name or folder and the changed key would not be tested at all.
        QJsonObject o = QJsonDocument::fromJson(base).object();
        const PendingSession own = record(QString::fromLatin1(file).section('.', 0, 0));
        o.insert("id", own.id);
        o.insert("sessionDirectory", own.sessionDirectory.toString(QUrl::FullyEncoded));
        o.insert("audioURL", own.audioURL.toString(QUrl::FullyEncoded));
        // Comes after the rewriting above, so a case can also change the id or a URL. Undefined
        // removes the key, while Null stays in the file as a JSON null; the two are different
        // cases.
        if (value.isUndefined()) o.remove(key);
        else o.insert(key, value);
        // Compact output has no spaces or line breaks, and the overflow case relies on it: it
        // searches the text for "[[0,1]]" to put in 1e999, a number too large for a double and so
        // not expressible as a QJsonValue.
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    struct Case {
        const char* file;
        QByteArray content;
        bool readable;
    };
    const QString dir = store.directory();
    // Null counts as absent for the drive id and the attendees but is refused for selections, as
    // is an empty selection list. A selection is a pair of numbers in ascending order; 3e11
    // seconds is refused because the year 9999 ends near 2.53e11. A clock needs its wall time, and
    // its boot id and boot seconds must come together or not at all.
    const Case cases[] = {
        {"null-drive.json", named("null-drive.json", "driveFileId", QJsonValue::Null), true},
        {"extra-key.json", named("extra-key.json", "note", "ignored"), true},
        {"offset-date.json", named("offset-date.json", "captureEnd", "2024-05-31T18:08:37+02:00"), true},
        {"escaped-solidus.json", named("escaped-solidus.json", "stage", "uploading").replace("/", "\\/"), true},
        {"bad-stage.json", named("bad-stage.json", "stage", "done"), false},
        {"no-end.json", named("no-end.json", "captureEnd", QJsonValue::Undefined), false},
        {"fraction.json", named("fraction.json", "captureStart", "2024-05-31T16:08:37.500Z"), false},
        {"no-zone.json", named("no-zone.json", "captureStart", "2024-05-31T16:08:37"), false},
        {"numeric-date.json", named("numeric-date.json", "captureStart", 1717171717), false},
        {"bad-url.json", named("bad-url.json", "audioURL", "file:///a b/%zz"), false},
        {"empty-url.json", named("empty-url.json", "audioURL", ""), false},
        {"numeric-job.json", named("numeric-job.json", "jobId", 7), false},
        {"null-notes.json", named("null-notes.json", "attendees", QJsonValue::Null), true},
        {"numeric-attendee.json", named("numeric-attendee.json", "attendees", QJsonArray{"김철수", 7}), false},
        {"keywords-text.json", named("keywords-text.json", "keywords", "Q3"), false},
        {"email-number.json", named("email-number.json", "attendeeEmails", QJsonObject{{"김철수", 7}}), false},
        {"no-parameters.json", named("no-parameters.json", "parameters", QJsonObject{}), true},
        {"parameters-text.json", named("parameters-text.json", "parameters", "standard"), false},
        {"keyterms-number.json", named("keyterms-number.json", "parameters", QJsonObject{{"keyterms", 7}}), false},
        {"threshold-text.json", named("threshold-text.json", "parameters", QJsonObject{{"diarizationThreshold", "x"}}), false},
        {"channels-text.json", named("channels-text.json", "channels", "mic"), false},
        {"origin-number.json", named("origin-number.json", "origin", 1), false},
        {"selections.json", named("selections.json", "selections", QJsonArray{QJsonArray{1.5, 2}, QJsonArray{3, 4}}), true},
        {"selections-text.json", named("selections-text.json", "selections", "0-60"), false},
        {"selections-empty.json", named("selections-empty.json", "selections", QJsonArray{}), false},
        {"selections-null.json", named("selections-null.json", "selections", QJsonValue::Null), false},
        {"selection-triple.json", named("selection-triple.json", "selections", QJsonArray{QJsonArray{1, 2, 3}}), false},
        {"selection-backwards.json", named("selection-backwards.json", "selections", QJsonArray{QJsonArray{4, 3}}), false},
        {"selection-text-bound.json", named("selection-text-bound.json", "selections", QJsonArray{QJsonArray{"1", 2}}),
         false},
        // Numbers are times a clock can say (0 … the end of the year 9999), and finite.
        {"selection-at-zero.json", named("selection-at-zero.json", "selections", QJsonArray{QJsonArray{0, 60}}), true},
        {"selection-huge.json", named("selection-huge.json", "selections", QJsonArray{QJsonArray{0, 1e300}}), false},
        {"selection-negative.json", named("selection-negative.json", "selections", QJsonArray{QJsonArray{-1e300, 0}}),
         false},
        {"selection-past-9999.json", named("selection-past-9999.json", "selections", QJsonArray{QJsonArray{0, 3e11}}),
         false},
        {"selection-overflow.json",
         named("selection-overflow.json", "selections", QJsonArray{QJsonArray{0, 1}}).replace("[[0,1]]", "[[0,1e999]]"),
         false},
        {"clock.json", named("clock.json", "selectionsClock", QJsonObject{{"wall", 1717171717.5}, {"boot", "b"}, {"bootSeconds", 12.5}}),
         true},
        {"clock-no-boot.json", named("clock-no-boot.json", "selectionsClock", QJsonObject{{"wall", 1717171717.5}}), true},
        {"clock-huge.json", named("clock-huge.json", "selectionsClock", QJsonObject{{"wall", 1e300}}), false},
        {"clock-no-wall.json", named("clock-no-wall.json", "selectionsClock", QJsonObject{{"boot", "b"}, {"bootSeconds", 1}}),
         false},
        {"clock-negative-boot.json",
         named("clock-negative-boot.json", "selectionsClock", QJsonObject{{"wall", 1.0}, {"boot", "b"}, {"bootSeconds", -1}}),
         false},
        {"clock-boot-no-seconds.json",
         named("clock-boot-no-seconds.json", "selectionsClock", QJsonObject{{"wall", 1.0}, {"boot", "b"}}), false},
        {"clock-seconds-no-boot.json",
         named("clock-seconds-no-boot.json", "selectionsClock", QJsonObject{{"wall", 1.0}, {"bootSeconds", 5}}), false},
        {"clock-empty-boot.json",
         named("clock-empty-boot.json", "selectionsClock", QJsonObject{{"wall", 1.0}, {"boot", ""}, {"bootSeconds", 5}}),
         false},
        {"clock-text.json", named("clock-text.json", "selectionsClock", "now"), false},
        {"array.json", "[]", false},
        // remove(id) deletes "<id>.json": a record must be the file of its own id.
        {"another-name.json", base, false},
        {"empty-id.json", named("empty-id.json", "id", ""), false},
        {"garbage.json", "{not json", false},
        {"UPPER.JSON", base, false},
        {"partial.json.tmp", base, false},
        {"no-extension", base, false},
    };
    // Written straight into the folder, since save() would produce none of the damaged forms.
    for (const Case& c : cases) test::writeFile(dir + "/" + c.file, c.content);
    const QList<PendingSession> all = store.all();
    // The ten cases marked readable plus "good". The count has to follow when a readable case is
    // added.
    EXPECT_EQ(all.size(), 11);
    // A null "driveFileId" reads as absent; the others keep theirs, and every date reads
    // back as the same instant (the "+02:00" one included).
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& s) { return s.id == "null-drive" && !s.driveFileId; }), 1);
    // For the offset case, 18:08:37 at +02:00 is 16:08:37 UTC, which is 1717171717 like the
    // others.
    for (const auto& s : all) EXPECT_EQ(s.captureEnd.toSecsSinceEpoch(), 1717171717) << s.id.toStdString();
    // Nothing is deleted by the store.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), qsizetype(std::size(cases)) + 1);
    // A folder that does not exist lists as empty.
    EXPECT_TRUE(PendingStore(home->root() + "/empty", sessions).all().isEmpty());
}

TEST_F(PendingStoreTest, RefusesIdsThatLeaveTheFolder) {
    // Placed exactly where the id "../victim" would lead from the record folder, so following that
    // id would overwrite or delete this file.
    const QString outside = home->appSupport() + "/victim.json";
    test::writeFile(outside, "keep");
    // "tmp..1" holds no separator and is refused all the same: two dots in a row are not accepted
    // anywhere in an id. The backslash is refused like the slash.
    for (const QString id : {"../victim", "a/b", "a\\b", "..", "tmp..1"}) {
        SCOPED_TRACE(id.toStdString());
        store.save(record(id));
        store.remove(id);
        // This message comes from save(), which returns normally after refusing the id.
        EXPECT_TRUE(logged("pending 저장 실패 " + id + ": "));
    }
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QDir(home->appSupport() + "/pending").entryList(QDir::Files).isEmpty());
    store.save(record("tmp-1.5"));  // a single dot is fine
    EXPECT_EQ(ids(), QStringList{"tmp-1.5"});
}

TEST_F(PendingStoreTest, HandsOutOnlyRecordsInTheirOwnFolder) {
    // The one acceptable record; without it an empty result would look like success.
    store.save(record("inside"));
    // Goes around save() and names the file after the record's id, so the refusal has to come from
    // the folder or the audio and not from the name.
    const auto write = [&](const char* id, const QUrl& directory, const QUrl& audio) {
        PendingSession s = record(id);
        s.sessionDirectory = directory;
        s.audioURL = audio;
        test::writeFile(fileOf(id), s.encode());
    };
    const QUrl goodAudio = QUrl::fromLocalFile(sessions + "/x/capture.m4a");
    write("home", QUrl::fromLocalFile(home->root()), goodAudio);
    write("root", QUrl::fromLocalFile(sessions), goodAudio);
    // As text this begins with the sessions folder, but it resolves to a folder beside it. The
    // next case shares the beginning too, without the slash, so comparing bare prefixes would let
    // both in.
    write("climb", QUrl::fromLocalFile(sessions + "/../buffer"), goodAudio);
    write("sibling", QUrl::fromLocalFile(sessions + "-other/x"), goodAudio);
    write("remote", QUrl("https://example.invalid/sessions/x"), goodAudio);
    write("audio-outside", QUrl::fromLocalFile(sessions + "/x"), QUrl::fromLocalFile("/etc/passwd"));
    // Another capture's folder, or a folder within its own, is not its own either.
    write("tmp-5", QUrl::fromLocalFile(sessions + "/tmp-9"), QUrl::fromLocalFile(sessions + "/tmp-9/capture.m4a"));
    // The folder is right and only the audio belongs to another capture, so the audio needs a
    // check of its own.
    write("tmp-6", QUrl::fromLocalFile(sessions + "/tmp-6"), QUrl::fromLocalFile(sessions + "/tmp-9/capture.m4a"));
    // The folder has to be sessions/<id> itself; one level deeper is refused even though it lies
    // inside.
    write("tmp-7", QUrl::fromLocalFile(sessions + "/tmp-7/inner"), QUrl::fromLocalFile(sessions + "/tmp-7/inner/capture.m4a"));
    // Here the audio URL is the session folder, not a file in it.
    write("tmp-8", QUrl::fromLocalFile(sessions + "/tmp-8"), QUrl::fromLocalFile(sessions + "/tmp-8"));
    // An id with a slash inside a record is never handed out either.
    PendingSession sneaky = record("ok");
    sneaky.id = "../../x";
    test::writeFile(fileOf("sneaky"), sneaky.encode());

    test::writeFile(fileOf("tmp-10"), "{broken");

    EXPECT_EQ(ids(), QStringList{"inside"});
    EXPECT_TRUE(logged("pending 기록 무시"));
    // The files that could not be used are named, so that their captures' folders are left alone.
    QStringList unusable = store.list().unusable;
    // Names are taken from the files, not from the ids inside: the record with "../../x" appears
    // as "sneaky". The sort is by text, which puts "tmp-10" before "tmp-5".
    unusable.sort();
    EXPECT_EQ(unusable, QStringList({"audio-outside", "climb", "home", "remote", "root", "sibling", "sneaky", "tmp-10",
                                     "tmp-5", "tmp-6", "tmp-7", "tmp-8"}));
}

// A record folder that is a link leads out of the data folder: nothing there is read,
// written or removed, and the refusal is logged.
TEST_F(PendingStoreTest, ARecordFolderThatIsALinkIsRefused) {
    QTemporaryDir outside;
    const QString good = outside.filePath("tmp-1.json");
    const QString broken = outside.filePath("tmp-2.json");
    test::writeFile(good, record("tmp-1").encode());
    // If the linked folder were read, the good file would show up in the records and this one
    // among the unusable; both lists being empty shows that neither was looked at.
    test::writeFile(broken, "{broken");
    // The parent has to exist before the link can be made, and the record folder itself must not
    // exist yet.
    QDir().mkpath(home->appSupport());
    ASSERT_TRUE(QFile::link(outside.path(), store.directory()));

    const PendingStore::Listing listing = store.list();
    EXPECT_TRUE(listing.refused);
    EXPECT_TRUE(listing.records.isEmpty());
    EXPECT_TRUE(listing.unusable.isEmpty());
    EXPECT_TRUE(logged("pending 폴더가 실제 폴더가 아니어서 읽지 않음: " + store.directory()));
    // Through the link this would delete a real file, and the save after it would add a third one;
    // the unchanged listing rules out both.
    store.remove("tmp-1");
    store.save(record("tmp-3"));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files, QDir::Name), QStringList({"tmp-1.json", "tmp-2.json"}));
    QFile kept(good);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), record("tmp-1").encode());
    // The link is also not replaced by a real folder.
    EXPECT_TRUE(QFileInfo(store.directory()).isSymLink());
    // A missing folder is only empty.
    EXPECT_FALSE(PendingStore(home->root() + "/none", sessions).list().refused);
}

TEST_F(PendingStoreTest, SaveFailuresOnlyReachTheLog) {
    // The record folder would have to be created below a plain file, which cannot work. save()
    // must return normally and reading must give an empty list.
    test::writeFile(home->root() + "/blocked", "a file where the folder should be");
    PendingStore blocked(home->root() + "/blocked/pending", sessions);
    blocked.save(record("tmp-9"));
    EXPECT_TRUE(logged("pending 저장 실패 tmp-9: "));
    EXPECT_TRUE(blocked.all().isEmpty());
}

TEST_F(PendingStoreTest, DefaultFoldersFollowTheHome) {
    const PendingStore defaults;
    EXPECT_EQ(defaults.directory(), home->appSupport() + "/pending");
    EXPECT_EQ(defaults.sessionsRoot(), home->appSupport() + "/sessions");
    // With only the record folder given, the sessions folder still comes from the home, not from a
    // place beside that folder.
    EXPECT_EQ(PendingStore(home->root() + "/p").sessionsRoot(), home->appSupport() + "/sessions");
}
