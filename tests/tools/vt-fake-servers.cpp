// The local fakes of the outside services, as one program: Google sign-in, Drive and
// Calendar on the given port; the workflow server (transcription, speaker draft, delivery,
// directory, live webhooks and any user workflow under "webhook/") on the next; the chat
// workspace on port + 2, the realtime speech service on port + 4 and the release server on
// port + 5. The calendar holds a sample day (three meetings around the start, with
// attendees) and the directory five people of it; a transcription gives the sample
// meeting's lines over the uploaded audio's length. Every request is printed as it comes in,
// so a capture can be followed by hand.
//
//   vt-fake-servers [--port 18080] [--seed-dev-credentials] [--reject-keyterms]
//                   [--polls-before-done 2] [--release-dir dist] [--release-pace KiB/s] [--google-grants FILE]
//                   [--markup-probe]

#include "VellumtapeCore/Accounts/DevCredentialFile.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "tests/fakes/FakeDirectoryServer.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeReleaseServer.h"
#include "tests/fakes/FakeLiveStation.h"
#include "tests/fakes/FakeSlack.h"
#include "tests/fakes/FakeSpeakerDraftServer.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/fakes/FakeWorkflowServer.h"
#include "tests/fakes/SampleMeeting.h"

#include <QCollator>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>

using namespace vt;
using namespace vt::test;

namespace {

// The sample day's people: the signed-in account and four colleagues, as the directory
// gives them (name, e-mail, chat member id).
struct Person {
    const char* name;
    const char* email;
    const char* id;
};
constexpr Person samplePeople[] = {{"김민지", "Min.Ji@quarnix.example", "U01MINJI"},
                                   {"박보라", "bora.park@quarnix.example", "U02BORA"},
                                   {"이준호", "junho.lee@quarnix.example", "U03JUNHO"},
                                   {"최서연", "seoyeon.choi@quarnix.example", "U04SEOYEON"},
                                   {"정우진", "woojin.jung@quarnix.example", "U05WOOJIN"}};

QJsonArray sampleDirectory() {
    QJsonArray users;
    for (const Person& p : samplePeople)
        users.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(p.name)},
                                 {QStringLiteral("email"), QString::fromUtf8(p.email)},
                                 {QStringLiteral("id"), QString::fromUtf8(p.id)}});
    return users;
}

// An attendee as Calendar v3 lists one; without a display name the app takes the
// directory's.
QJsonObject attendee(int person, bool withName, const char* response = "accepted") {
    QJsonObject a{{QStringLiteral("email"), QString::fromUtf8(samplePeople[person].email)},
                  {QStringLiteral("responseStatus"), QString::fromUtf8(response)}};
    if (withName) a.insert(QStringLiteral("displayName"), QString::fromUtf8(samplePeople[person].name));
    if (person == 0) a.insert(QStringLiteral("self"), true);
    return a;
}

QJsonObject sampleEvent(const QString& id, const QString& title, const QDateTime& start, int minutes,
                        const QString& colorId, const QJsonArray& attendees) {
    const auto at = [](const QDateTime& t) {
        return QJsonObject{{QStringLiteral("dateTime"), t.toString(Qt::ISODate)}};
    };
    return {{QStringLiteral("id"), id},
            {QStringLiteral("status"), QStringLiteral("confirmed")},
            {QStringLiteral("eventType"), QStringLiteral("default")},
            {QStringLiteral("summary"), title},
            {QStringLiteral("start"), at(start)},
            {QStringLiteral("end"), at(start.addSecs(minutes * 60))},
            {QStringLiteral("colorId"), colorId},
            {QStringLiteral("hangoutLink"), QStringLiteral("https://meet.google.com/") + id},
            {QStringLiteral("htmlLink"), QStringLiteral("https://www.google.com/calendar/event?eid=") + id},
            {QStringLiteral("attendees"), attendees}};
}

// Three meetings around `now`: one that ended a little before, one under way and one to
// come; a declined colleague, a meeting room and a guest from outside among the attendees.
void loadSampleDay(FakeGoogle& google, const QDateTime& now) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() / 300 * 300, QTimeZone::utc());
    const QJsonObject room{{QStringLiteral("email"), QStringLiteral("c_1888ab@resource.calendar.google.com")},
                           {QStringLiteral("displayName"), QStringLiteral("본관 3층 회의실")},
                           {QStringLiteral("resource"), true}};
    const QJsonObject guest{{QStringLiteral("email"), QStringLiteral("hana.yoon@partner.example")},
                            {QStringLiteral("displayName"), QStringLiteral("윤하나")},
                            {QStringLiteral("responseStatus"), QStringLiteral("needsAction")}};
    google.events = {
        sampleEvent(QStringLiteral("sample-weekly"), QStringLiteral("주간 제품 회의"), t0.addSecs(-45 * 60), 40, QStringLiteral("9"),
                    {attendee(0, false), attendee(1, true), attendee(2, false), attendee(3, true, "declined")}),
        sampleEvent(QStringLiteral("sample-review"), QStringLiteral("디자인 리뷰"), t0.addSecs(-5 * 60), 30, QStringLiteral("10"),
                    {attendee(0, false), attendee(3, true), attendee(4, false), room}),
        sampleEvent(QStringLiteral("sample-partner"), QStringLiteral("파트너사 연동 점검"), t0.addSecs(40 * 60), 45,
                    QStringLiteral("5"), {attendee(0, false), attendee(2, true), attendee(4, true), guest}),
    };
    const auto color = [](const char* background) {
        return QJsonObject{{QStringLiteral("background"), QString::fromLatin1(background)},
                           {QStringLiteral("foreground"), QStringLiteral("#1d1d1d")}};
    };
    google.eventColors = {{QStringLiteral("5"), color("#fbd75b")},
                          {QStringLiteral("9"), color("#5484ed")},
                          {QStringLiteral("10"), color("#51b749")}};
}

void printRequests(LocalHttpServer& server, const QString& label) {
    QObject::connect(&server, &LocalHttpServer::requestReceived, &server, [&server, label] {
        const auto& r = server.requests().last();
        QString line = label + u' ' + QString::fromLatin1(r.method) + u' ' + QString::fromUtf8(r.target);
        // Token requests carry secrets: only their size is shown.
        const bool secret = r.path == QStringLiteral("/token");
        if (!secret && !r.body.isEmpty() && r.body.size() < 600 && !r.header("content-type").startsWith("audio"))
            line += QStringLiteral("  ") + QString::fromUtf8(r.body);
        else if (r.bodySize > 0)
            line += QStringLiteral("  (%1 bytes)").arg(r.bodySize);
        QTextStream(stdout) << line << Qt::endl;
    });
}

// The release server's releases: one per signed archive of `make release` in the folder
// (vellumtape-<version>-linux-x86_64.tar.xz with its .minisig), the newest the latest. The
// folder is read again whenever what it holds changed (a name, a size or a time), so that a
// release made into it, or a file replaced there, is what the next request gets.
void loadReleases(FakeReleaseServer& releases, const QString& folder) {
    static const QRegularExpression name(QStringLiteral("^vellumtape-([0-9.]+)-linux-x86_64\\.tar\\.xz$"));
    static QString seen;
    const QDir dir(folder);
    QString now;
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.tar.xz"), QStringLiteral("*.tar.xz.minisig")}, QDir::Files,
                                                QDir::Name))
        now += f.fileName() + u' ' + QString::number(f.size()) + u' ' +
               QString::number(f.lastModified().toMSecsSinceEpoch()) + u'\n';
    if (now == seen) return;
    seen = now;
    releases.releases.clear();
    releases.latestTag.reset();
    QStringList files = dir.entryList({QStringLiteral("*.tar.xz")}, QDir::Files);
    QCollator byVersion;
    byVersion.setNumericMode(true);
    std::sort(files.begin(), files.end(), byVersion);
    for (const QString& file : std::as_const(files)) {
        const auto m = name.match(file);
        QFile archive(dir.filePath(file));
        QFile signature(dir.filePath(file + QStringLiteral(".minisig")));
        if (!m.hasMatch() || !archive.open(QIODevice::ReadOnly) || !signature.open(QIODevice::ReadOnly)) continue;
        releases.addRelease({QStringLiteral("v") + m.captured(1),
                             {{file, archive.readAll(), std::nullopt},
                              {file + QStringLiteral(".minisig"), signature.readAll(), std::nullopt}}});
    }
    QTextStream(stdout) << "[releases] offered: " << (releases.latestTag ? *releases.latestTag : QStringLiteral("none"))
                        << " latest of " << releases.releases.size() << Qt::endl;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local fakes of Google and the workflow server"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Google's port; the workflow server takes the next."),
                                        QStringLiteral("port"), QStringLiteral("18080"));
    const QCommandLineOption seedOption(QStringLiteral("seed-dev-credentials"),
                                        QStringLiteral("Store a signed-in account in the development build's credential "
                                                       "file under $XDG_DATA_HOME/vellumtape."));
    const QCommandLineOption rejectOption(QStringLiteral("reject-keyterms"),
                                          QStringLiteral("Answer a transcription request that carries keyterms with a "
                                                         "keyword rejection."));
    const QCommandLineOption pollsOption(QStringLiteral("polls-before-done"),
                                         QStringLiteral("Status answers \"running\" this many times first."),
                                         QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption releaseDirOption(QStringLiteral("release-dir"),
                                              QStringLiteral("Offer the signed archives of `make release` in this "
                                                         "folder as releases (the release server is on port + 5)."),
                                              QStringLiteral("folder"));
    const QCommandLineOption releasePaceOption(QStringLiteral("release-pace"),
                                               QStringLiteral("Send the releases' files at this many KiB/s (a slow "
                                                              "line; 0: at once)."),
                                               QStringLiteral("KiB/s"), QStringLiteral("0"));
    const QCommandLineOption grantsOption(QStringLiteral("google-grants"),
                                          QStringLiteral("Keep Google's refresh tokens in this file and honour those "
                                                         "kept by an earlier run (a restart forgets only the access "
                                                         "tokens, as Google's own servers would)."),
                                          QStringLiteral("file"));
    const QCommandLineOption markupProbeOption(QStringLiteral("markup-probe"),
                                               QStringLiteral("End every assistant answer with markup and a file "
                                                              "link, to see that the app shows them as plain text."));
    parser.addOptions({portOption, seedOption, rejectOption, pollsOption, releaseDirOption, releasePaceOption, grantsOption,
                       markupProbeOption});
    parser.process(app);

    const quint16 port = quint16(parser.value(portOption).toUInt());
    FakeGoogle google;
    if (parser.isSet(grantsOption)) google.keepRefreshTokensIn(parser.value(grantsOption));
    FakeTranscriptionServer workflow;
    FakeSpeakerDraftServer drafts(&workflow.http()); // the speaker-draft webhooks beside the transcription's
    FakeDirectoryServer directory(&workflow.http());
    directory.users = sampleDirectory();
    loadSampleDay(google, QDateTime::currentDateTimeUtc());
    // The live mode: live-token and live-summary on the workflow fake (before the catch-all
    // webhooks), the realtime speech service on port + 4, driven by commands on standard
    // input (see FakeLiveStation).
    FakeLiveStation live(workflow.http(), parser.isSet(markupProbeOption));
    FakeWorkflowServer delivery(&workflow.http());    // the send's delivery and any user workflow, last
    delivery.onDeliveryId = [](const QString& path, const QString& id, bool repeat) {
        QTextStream(stdout) << "[workflow] " << path << (repeat ? " repeat of deliveryId " : " deliveryId ") << id
                            << (repeat ? " dropped (answered as before)" : "") << Qt::endl;
    };
    delivery.deliveredMessage = QStringLiteral("전달됨");
    delivery.reportsRecipients = true;
    FakeSlack slack; // the chat workspace, on the port after the workflow server's
    if (!google.server().listenOn(port) || !workflow.http().listenOn(quint16(port + 1)) ||
        !slack.server().listenOn(quint16(port + 2))) {
        std::fprintf(stderr, "vt-fake-servers: port %u, %u or %u is taken\n", unsigned(port), unsigned(port + 1),
                     unsigned(port + 2));
        return 1;
    }
    if (!live.listenOn(quint16(port + 4))) {
        std::fprintf(stderr, "vt-fake-servers: port %u is taken\n", unsigned(port + 4));
        return 1;
    }
    live.readCommands();

    printRequests(google.server(), QStringLiteral("[google]"));
    printRequests(workflow.http(), QStringLiteral("[workflow]"));
    printRequests(slack.server(), QStringLiteral("[slack]"));

    // Each job transcribes the sample meeting over as long as the uploaded file plays.
    const int polls = parser.value(pollsOption).toInt();
    const bool rejectKeyterms = parser.isSet(rejectOption);
    workflow.transcribeHook = [&workflow, &google, polls,
                               rejectKeyterms](const QJsonObject& body) -> std::optional<FakeTranscriptionServer::Reply> {
        if (rejectKeyterms && body.contains(QStringLiteral("keyterms")))
            return FakeTranscriptionServer::Reply::http(
                400, R"({"error":"Invalid keyword in keyterms: characters not allowed"})");
        const auto file = google.files.constFind(body.value(QStringLiteral("drive_file_id")).toString());
        const double seconds = file == google.files.cend() ? 0 : SampleMeeting::secondsOfUpload(file->size);
        FakeTranscriptionServer::Life life;
        for (int i = 0; i < polls; ++i) life.append(FakeTranscriptionServer::Reply::running());
        life.append(FakeTranscriptionServer::Reply::done(SampleMeeting::transcript(seconds)));
        workflow.setNextLife(life);
        return std::nullopt;
    };

    // The release server (self-update): its REST API, the assets and the git tags.
    FakeReleaseServer releases;
    if (!releases.http().listenOn(quint16(port + 5))) {
        std::fprintf(stderr, "vt-fake-servers: port %u is taken\n", unsigned(port + 5));
        return 1;
    }
    printRequests(releases.http(), QStringLiteral("[releases]"));
    if (parser.isSet(releaseDirOption)) {
        const QString folder = parser.value(releaseDirOption);
        loadReleases(releases, folder);
        releases.beforeRequest = [&releases, folder] { loadReleases(releases, folder); };
    }
    releases.assetBytesPerSecond = parser.value(releasePaceOption).toLongLong() * 1024;

    const QString refresh = google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope});
    QTextStream out(stdout);
    out << "google:   " << google.baseUrl().toString() << Qt::endl;
    out << "workflow: " << workflow.baseUrl().toString() << Qt::endl;
    out << "refresh token: " << refresh << Qt::endl;
    out << "# point the app at them:" << Qt::endl;
    out << "export VELLUMTAPE_GOOGLE_ACCOUNTS_URL=" << google.baseUrl().toString() << Qt::endl;
    out << "export VELLUMTAPE_GOOGLE_TOKEN_URL=" << google.baseUrl().toString() << "token" << Qt::endl;
    out << "export VELLUMTAPE_GOOGLE_API_URL=" << google.baseUrl().toString() << Qt::endl;
    out << "export VELLUMTAPE_N8N_BASE_URL=" << workflow.baseUrl().toString() << Qt::endl;
    out << "export VELLUMTAPE_CLIENT_ID=" << google.clientId << Qt::endl;
    out << "export VELLUMTAPE_SLACK_URL=" << slack.server().baseUrl().toString() << Qt::endl;
    out << "export VELLUMTAPE_SLACK_CLIENT_ID=" << slack.clientId << Qt::endl;
    out << "export VELLUMTAPE_TESSAVIN_MEMBER_ID=" << slack.botMemberId << Qt::endl;
    out << "export VELLUMTAPE_CLIENT_SECRET=" << google.clientSecret << Qt::endl;
    out << "export VELLUMTAPE_GITEA_BASE_URL=" << releases.baseUrl().toString() << Qt::endl;
    out << "# release read token (build with -DVELLUMTAPE_GITEA_READ_TOKEN=…): " << releases.token << Qt::endl;
    out << "export VELLUMTAPE_REALTIME_URL=" << live.realtimeUrl().toString() << Qt::endl;
    if (parser.isSet(seedOption)) {
        DevCredentialFile file;
        auto map = file.load();
        map.insert(QStringLiteral("google-refresh-token"), refresh);
        map.insert(QStringLiteral("google-email"), google.account.email);
        map.insert(QStringLiteral("google-client-id"), google.clientId);
        file.save(map);
        out << "signed in as " << google.account.email << " in " << file.path() << Qt::endl;
    }
    return app.exec();
}
