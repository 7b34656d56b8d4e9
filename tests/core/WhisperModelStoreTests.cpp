/*
 * Tests the store that downloads a speech model file, checks it against an expected size and
 * SHA-256, and installs it in a folder whose marker file says that it is complete. A local HTTP
 * server plays the hub, and the fixture's members decide what it answers, so a test sets them,
 * builds a store from settings() and awaits modelFolder(). Whatever goes wrong on the way, the
 * store must not count as present afterwards, and a later call must be able to start again.
 * Folders live under a temporary home, which a test replaces to get an empty one.
 */
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Preview/WhisperModelStore.h"
#include "tests/fakes/HostileBody.h"
#include "tests/fakes/LocalHttpServer.h"
#include "tests/support/Await.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>


using namespace vt;
using vt::test::LocalHttpServer;

namespace {

// Returns the lines in log order; a caller that does not care about order has to sort them.
QStringList logLinesStartingWith(const QString& prefix) {
    QStringList out;
    for (const auto& e : DebugLog::shared().entries())
        if (e.message.startsWith(prefix)) out << e.message;
    return out;
}

// A local model hub that serves one model file under the Hugging Face path layout.
class ModelStoreTest : public vt::test::HomeTest {
public:
    void SetUp() override {
        model.resize(3 * 1024 * 1024);
        // Fills the model with a fixed pattern, so its hash is the same in each run and misplaced
        // data would show up.
        for (qsizetype i = 0; i < model.size(); ++i) model[i] = char((i * 7919) >> 3);
        // The handler looks at the members on each request, so a test can change the answer after
        // SetUp(). A null `served` means the true model; assigning {} brings that state back.
        server.route("GET", "/acme/whisper/resolve/main/ggml-small-test.bin", [this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{status, {{"Content-Type", "application/octet-stream"}}, served.isNull() ? model : served};
        });
    }
    // Size and hash always come from `model`, never from `served`, so setting `served` creates a
    // mismatch that the store has to notice. Changes to the hub take effect only in settings made
    // afterwards.
    PreviewModelSettings settings() const {
        PreviewModelSettings s;
        s.hubURL = hub.value_or(server.baseUrl());
        s.repository = QStringLiteral("acme/whisper");
        s.familyPrefix = QStringLiteral("ggml-");
        s.variant = QStringLiteral("small-test");
        s.size = model.size();
        s.sha256 = QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex();
        return s;
    }
    LocalHttpServer server;
    QByteArray model;
    QByteArray served; // when set, served in place of the model
    int status = 200;
    std::optional<QUrl> hub; // when set, the hub in place of the server
    std::optional<FileDownload::Pace> pace;
    static constexpr const char* modelPath = "/acme/whisper/resolve/main/ggml-small-test.bin";
};

} // namespace

TEST_F(ModelStoreTest, DownloadsOnceWithProgressAndInstallsBehindTheMarker) {
    WhisperModelStore store(settings());
    EXPECT_FALSE(store.isPresent());
    QList<double> firstProgress, secondProgress;
    std::optional<QString> first, second;
    // The closures are kept in named variables because a coroutine lambda reads its captures from
    // the closure object, which must outlive the running task.
    auto a = [&]() -> QCoro::Task<void> { first = co_await store.modelFolder([&](double f) { firstProgress << f; }); };
    auto b = [&]() -> QCoro::Task<void> { second = co_await store.modelFolder([&](double f) { secondProgress << f; }); };
    auto ta = a();
    // The first task is already downloading when this one starts, so it has to join that download;
    // the single request below proves it.
    auto tb = b();
    ASSERT_TRUE(vt::test::spinUntil([&] { return first && second; }));
    EXPECT_EQ(*first, store.modelFolderPath());
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.requests().size(), 1);
    // The last progress report may arrive after the result, so it is waited for separately.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !firstProgress.isEmpty() && firstProgress.last() == 1.0; }));
    // Only the caller that started the download is told about progress.
    EXPECT_TRUE(secondProgress.isEmpty());
    EXPECT_TRUE(std::is_sorted(firstProgress.begin(), firstProgress.end()));

    QFile installed(store.modelFilePath());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), model);
    EXPECT_TRUE(store.isPresent());
    EXPECT_EQ(store.modelFolderPath(), home->appSupport() + "/models/acme/whisper/ggml-small-test");
    // No staging left behind.
    EXPECT_EQ(QDir(store.repositoryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"ggml-small-test"});

    // Present now: found at once, no request, no progress.
    QList<double> later;
    EXPECT_EQ(vt::test::await(store.modelFolder([&](double f) { later << f; })), store.modelFolderPath());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(later.isEmpty());
}

TEST_F(ModelStoreTest, MarkerAloneCountsAsPresent) {
    WhisperModelStore store(settings());
    QDir().mkpath(store.modelFolderPath());
    // The temporary QFile creates an empty file and closes it at the end of the statement. No
    // model file exists here, so presence rests on the marker alone and the contents are not
    // checked again.
    QFile(store.modelFolderPath() + "/" + WhisperModelStore::readinessMarker).open(QIODevice::WriteOnly);
    EXPECT_EQ(vt::test::await(store.modelFolder()), store.modelFolderPath());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ModelStoreTest, RefusesWrongFilesAndTriesAgainOnTheNextCall) {
    struct Case {
        const char* name;
        std::function<void(ModelStoreTest&)> arrange;
        PreviewModelErrorCode code;
        const char* says = ""; // what the message (and so the preview's status) says
    };
    vt::test::HostileBody hostile;
    const QByteArray length = "Content-Length: " + QByteArray::number(model.size());
    // Announces the full length but sends only half, so the size in the header looks right and the
    // fault shows only when the body ends.
    hostile.serve(modelPath, {"HTTP/1.1 200 OK\r\n" + length, model.left(model.size() / 2)});
    hostile.serve("/trickle" + QString(modelPath), {"HTTP/1.1 200 OK\r\n" + length, model, 20});
    const QList<Case> cases = {
        {"corrupt byte", [](ModelStoreTest& t) { t.served = t.model; t.served[1000] ^= 0x55; }, PreviewModelErrorCode::corrupt},
        {"shorter, and says so", [](ModelStoreTest& t) { t.served = t.model.left(t.model.size() / 2); },
         PreviewModelErrorCode::downloadFailed, "서버가 알린 크기가 받을 파일의 크기와 다릅니다"},
        {"cut off before its length", [&](ModelStoreTest& t) { t.hub = hostile.url("/"); },
         PreviewModelErrorCode::downloadFailed, "다운로드가 중간에 끊겼습니다"},
        {"a trickle",
         [&](ModelStoreTest& t) {
             // Only this case sets a pace, and it must reach the store through setPace() before
             // the download starts.
             t.hub = hostile.url("/trickle/");
             t.pace = FileDownload::Pace{200, 100};
         },
         PreviewModelErrorCode::downloadFailed, "다운로드가 너무 느려 멈췄습니다"},
        {"hub error", [](ModelStoreTest& t) { t.served = "gone"; t.status = 404; }, PreviewModelErrorCode::downloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case, since the previous one ended with a good model installed,
        // which would be found without any download.
        home = std::make_unique<vt::test::TestHome>();
        served = {};
        status = 200;
        server.clearRequests();
        hub.reset();
        pace.reset();
        // Runs after the resets, so a case has to set only what it changes.
        c.arrange(*this);
        WhisperModelStore store(settings());
        if (pace) store.setPace(*pace);
        try {
            vt::test::await(store.modelFolder());
            ADD_FAILURE() << "a bad download was accepted";
        } catch (const PreviewModelError& e) {
            EXPECT_EQ(e.code(), c.code) << e.message().toStdString();
            // An empty text means that only the error code matters for this case.
            if (*c.says) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("미리보기 전사 모델을 내려받지 못했습니다: ") +
                                                   QString::fromUtf8(c.says)))
                    << e.message().toStdString();
            }
        }
        EXPECT_FALSE(store.isPresent());
        EXPECT_FALSE(QFileInfo::exists(store.modelFilePath()));
        // The failed download leaves neither a model folder nor a hidden staging folder.
        EXPECT_TRUE(QDir(store.repositoryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        // The next call downloads again, and a good file is taken.
        served = {};
        status = 200;
        // Has to be noted before the hub is reset, as it tells which server took the bad request.
        const bool fromServer = !hub;
        hub.reset();
        // A new store with the default pace, in the same home, so it starts from what the failure
        // left behind.
        WhisperModelStore again(settings());
        EXPECT_EQ(vt::test::await(again.modelFolder()), store.modelFolderPath());
        // The local server has seen two requests if it also served the bad file, and one if the
        // hostile server did.
        EXPECT_EQ(server.requests().size(), fromServer ? 2 : 1);
        EXPECT_TRUE(store.isPresent());
    }
}

TEST_F(ModelStoreTest, PurgesOtherVariantsOfTheFamilyOnly) {
    WhisperModelStore store(settings());
    const QString repo = store.repositoryFolder();
    // One folder is the store's own, two share its prefix, one has another name, and one has the
    // prefix only after a leading dot, so just two may go.
    for (const char* name : {"ggml-small-test", "ggml-large-v3", "ggml-tiny", "other-model", ".ggml-hidden"}) {
        QDir().mkpath(repo + "/" + name);
        QFile(repo + "/" + name + "/file.bin").open(QIODevice::WriteOnly);
    }
    store.purgeOtherVariants();
    QStringList left = QDir(repo).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{".ggml-hidden", "ggml-small-test", "other-model"}));
    QStringList logged = logLinesStartingWith("안 쓰는 미리보기 전사 모델 삭제: ");
    // The order in which folders are deleted is not part of the contract.
    logged.sort();
    EXPECT_EQ(logged, (QStringList{"안 쓰는 미리보기 전사 모델 삭제: ggml-large-v3", "안 쓰는 미리보기 전사 모델 삭제: ggml-tiny"}));

    // No repository folder: nothing happens, nothing is logged.
    home = std::make_unique<vt::test::TestHome>();
    // The replaced home has no repository folder yet, and a new store is made below so that it
    // uses this home.
    const auto before = DebugLog::shared().entries().size();
    WhisperModelStore(settings()).purgeOtherVariants();
    EXPECT_EQ(DebugLog::shared().entries().size(), before);
}

TEST_F(ModelStoreTest, ADiskThatFillsUpAtTheEndLeavesNoModel) {
    // The file-size limit stands in for a disk that fills up: the last bytes of the model
    // cannot be written (EFBIG, with SIGXFSZ ignored), though every byte was received.
    WhisperModelStore store(settings());
    // Stays empty if nothing is thrown, which makes the comparison below fail as well.
    std::optional<PreviewModelErrorCode> code;
    {
        // 100 bytes less than the model needs. The inner block lifts the limit again before the
        // results are examined.
        vt::test::FileSizeLimit disk(model.size() - 100);
        ASSERT_TRUE(disk.isSet());
        try {
            vt::test::await(store.modelFolder());
        } catch (const PreviewModelError& e) {
            code = e.code();
        }
    }
    // A local write error has its own code, apart from downloadFailed, since the network did its
    // part.
    EXPECT_EQ(code, PreviewModelErrorCode::fileSystem);
    EXPECT_FALSE(store.isPresent());
    EXPECT_FALSE(QFileInfo::exists(store.modelFilePath()));
}

// Symlinks planted as the staging or the model folder (while the model is absent) are
// replaced, and what they point to is left alone.
TEST_F(ModelStoreTest, SymlinkedStagingAndModelFoldersAreNeverFollowed) {
    WhisperModelStore store(settings());
    const QString victim = home->root() + "/victim";
    vt::test::writeFile(victim + "/precious.txt", "keep");
    QDir().mkpath(store.repositoryFolder());
    ASSERT_TRUE(QFile::link(victim, store.repositoryFolder() + "/.staging-" + settings().folderName()));
    // The second link stands where the finished model folder belongs, so both the preparation and
    // the final move meet one.
    ASSERT_TRUE(QFile::link(victim, store.modelFolderPath()));
    // The folder behind the link holds no marker, so the store goes on to download.
    EXPECT_FALSE(store.isPresent());
    EXPECT_EQ(vt::test::await(store.modelFolder()), store.modelFolderPath());
    EXPECT_TRUE(store.isPresent());
    EXPECT_FALSE(QFileInfo(store.modelFolderPath()).isSymLink());
    QFile precious(victim + "/precious.txt");
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    EXPECT_EQ(precious.readAll(), "keep");
    // The old file still being there shows that no deletion went through the links, and the lack
    // of new files shows that no write did.
    EXPECT_EQ(QDir(victim).entryList(QDir::Files), QStringList{"precious.txt"});
}
