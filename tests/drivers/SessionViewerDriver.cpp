// Opens a session window on a generated recording (35 s unless --duration says otherwise;
// a long one with many --lines tries the list at length), for trying the viewer by hand and
// for screenshots: in one phase, or walking preparing → transcribing → ready the way the
// capture controller drives it. Speaker drafts and sends go to a local fake workflow
// server, which prints every body it receives; the Drive replacement is only printed.
//   vt-session-viewer-driver [--phase preparing|uploading|transcribing|failed|ready|empty|walk]
//                            [--lines N] [--duration SECONDS] [--no-draft] [--sample]
//                            [--deliver ok|recipients|403|500|slow] [--open settings|confirm|prompt|workflow|guide]
//                            [--windows N]
// With --windows, N-1 more session windows (ready, of earlier recordings) open after it, as
// the program reopens the sessions that were open when it last quit.
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "Vellumtape/Viewer/SessionViewerServices.h"
#include "Vellumtape/Viewer/SessionWindowController.h"
#include "Vellumtape/Send/SendFooterView.h"
#include "Vellumtape/Send/SendSettingsSheet.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/Viewer/TranscriptView.h"
#include "tests/fakes/FakeSpeakerDraftServer.h"
#include "tests/fakes/FakeWorkflowServer.h"

#include "Vellumtape/Widgets/KdePalette.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <numbers>

using namespace vt;

namespace {

// Shows session windows on synthesised recordings, with the speaker draft and workflow servers
// replaced by local fakes. main() first moves the data and config homes to a temporary directory,
// then installs the services, and only then builds the SessionModel, its SendModel dependencies
// and the SessionWindowController. The chosen phase is set on the model once, or stepped through
// by timers for "walk", and becomeReady supplies the transcript and asks for a draft. Fakes,
// services and the target store are locals of main() that the windows use by reference or pointer,
// so they have to stay alive while the event loop runs.
void writeRecording(const QString& path, double seconds) {
    AacFileWriter writer(path);
    std::vector<float> buf(4800);
    const qint64 total = qint64(seconds * 48000);
    for (qint64 at = 0; at < total;) {
        // The last block may be shorter than the 4800-sample buffer. At 48000 samples a second a
        // block is a tenth of a second, so 35 s is 350 full blocks.
        const qint64 n = std::min<qint64>(qint64(buf.size()), total - at);
        for (qint64 k = 0; k < n; ++k) {
            // Taken from the position in the whole recording, not in the block, so the wave runs
            // on smoothly from one block to the next.
            const double t = double(at + k) / 48000;
            // 220, 330 and 440 Hz in turn, then 220 again from 9 s. Each is a whole number of
            // cycles in 3 s (660, 990, 1320), so the pitch changes at a zero crossing, without a
            // click.
            const double hz = 220 + 110 * (int(t / 3) % 3); // a different pitch every 3 s
            buf[size_t(k)] = float(0.2 * std::sin(2 * std::numbers::pi * hz * t));
        }
        writer.write(buf.data(), n);
        at += n;
    }
    writer.finish();
}

// Callers pass lines above 0 and use an empty list otherwise, since the duration is divided by it.
QList<Utterance> transcript(int lines, double duration) {
    static const QStringList texts{
        QStringLiteral("그럼 시작하겠습니다. 오늘은 토르벨 출시 일정부터 보죠."),
        QStringLiteral("네, 디자인 쪽은 지난주에 시안을 마무리했습니다."),
        QStringLiteral("QA 일정이 조금 밀려 있어서 다음 주 화요일까지는 봐야 할 것 같아요."),
        QStringLiteral("그러면 출시는 그다음 주로 잡는 게 안전하겠네요."),
        QStringLiteral("핀다로 연동 건은 어떻게 됐나요? 고객사에서 문의가 계속 오고 있습니다."),
        QStringLiteral("API 쪽은 준비됐고, 문서만 정리하면 됩니다. <b>태그</b>도 그대로 보여야 합니다."),
        QStringLiteral("좋습니다. 그럼 누벨카는 다음 회의에서 따로 다루죠."),
        QStringLiteral("마지막으로 채용 건 짧게 공유드리면, 이번 달에 두 분이 더 합류합니다."),
    };
    // The index (i * 7 / 3) % 3 is integer arithmetic and gives 0, 2, 1, 1, 0, 2, 2, 1 for the
    // first eight lines, so the transcript has both speaker changes and the same speaker twice in
    // a row.
    static const QStringList speakers{QStringLiteral("speaker_0"), QStringLiteral("speaker_1"),
                                      QStringLiteral("speaker_2")};
    QList<Utterance> out;
    // Each line fills 85 % of its step and leaves the rest as a pause: 12 lines over 35 s start
    // about 2.92 s apart and last about 2.48 s.
    const double step = duration / lines;
    for (int i = 0; i < lines; ++i)
        out.append(Utterance{QUuid::createUuid(), speakers[(i * 7 / 3) % 3], i * step, i * step + step * 0.85,
                             texts[i % texts.size()]});
    return out;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // As the program does: a Plasma colour scheme switched while the windows show is followed.
    QApplication::setPalette(RoleColor::withReadablePlaceholder(QApplication::palette()));
    KdePalette::follow(KdePalette::sessionFile(), &app);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("phase"), QStringLiteral("phase to show"), QStringLiteral("phase"),
                      QStringLiteral("walk")});
    parser.addOption({QStringLiteral("lines"), QStringLiteral("transcript lines"), QStringLiteral("n"), QStringLiteral("12")});
    parser.addOption({QStringLiteral("duration"), QStringLiteral("recording length in seconds"), QStringLiteral("seconds"),
                      QStringLiteral("35")});
    parser.addOption({QStringLiteral("no-draft"), QStringLiteral("no speaker draft")});
    parser.addOption({QStringLiteral("sample"), QStringLiteral("a practice session")});
    parser.addOption({QStringLiteral("deliver"), QStringLiteral("delivery reply"), QStringLiteral("reply"), QStringLiteral("ok")});
    parser.addOption({QStringLiteral("open"), QStringLiteral("sheet to open at start"), QStringLiteral("sheet")});
    parser.addOption({QStringLiteral("windows"), QStringLiteral("session windows to open"), QStringLiteral("n"), QStringLiteral("1")});
    parser.process(app);
    const QString phase = parser.value(QStringLiteral("phase"));
    // Negative counts and text that is not a number both end as 0, which becomeReady turns into an
    // empty transcript.
    const int lines = std::max(0, parser.value(QStringLiteral("lines")).toInt());

    QTemporaryDir home;
    // Set before the reload and before AppPaths is asked for the sessions directory, so that
    // neither reads or writes the user's own settings and sessions.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    Preferences::shared().reload();
    const QString dir = AppPaths::sessions() + QStringLiteral("/tmp-demo");
    QDir().mkpath(dir);
    const QString audio = dir + QStringLiteral("/capture.m4a");
    // At least one second; a value that is not a number parses as 0 and is raised to 1 as well.
    const double duration = std::max(1.0, parser.value(QStringLiteral("duration")).toDouble());

    test::FakeSpeakerDraftServer drafts;
    GoogleAuth account;
    const FfmpegAudioDecoder decoding;
    // Built on decoding, which must therefore be declared first and destroyed last.
    const FfmpegAudioMedia media(decoding);
    SessionViewerServices::install({Preferences::shared(), account, media, decoding, {}});
    // The fake draft server, switched off by --no-draft.
    struct DriverQuestions : SessionQuestions {
        DriverQuestions(QUrl drafts, bool enabled) : drafts(std::move(drafts)), enabled(enabled) {}
        // Makes a new client on each call, pointed at the fake server and with a token source that
        // yields none.
        SpeakerDraftClient draftClient() const override {
            return SpeakerDraftClient(drafts, SpeakerDraftClient::Timing{},
                                      []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        }
        bool speakerDraftEnabled() const override { return enabled; }
        QUrl drafts;
        bool enabled;
    };
    // In place before the first model is built, so the draft request in becomeReady goes to the
    // fake server.
    SessionServices::shared().questions =
        std::make_shared<DriverQuestions>(drafts.baseUrl(), !parser.isSet(QStringLiteral("no-draft")));

    const bool walk = phase == QLatin1String("walk");
    // "preparing" has no audio file yet, and "walk" writes it at its two-second step. The other
    // phases need it on disk before the model is built.
    if (!walk && phase != QLatin1String("preparing")) writeRecording(audio, duration);
    const QDateTime end = QDateTime::currentDateTime();
    const bool sample = parser.isSet(QStringLiteral("sample"));
    // The start is worked back from the end in whole seconds: a duration of 35.7 puts it 35 s
    // earlier.
    auto* model = new SessionModel(dir, audio, end.addSecs(-qint64(duration)), end, sample);
    model->setAttendees({QStringLiteral("홍길동"), QStringLiteral("김영희"), QStringLiteral("박철수"), QStringLiteral("나본인")});
    // 박철수 is left out, so one attendee has no address. The address of 나본인 is the one send.email
    // returns below, in the same mixed case.
    model->setAttendeeEmails({{QStringLiteral("홍길동"), QStringLiteral("hong@corp.example")},
                              {QStringLiteral("김영희"), QStringLiteral("kim@corp.example")},
                              {QStringLiteral("나본인"), QStringLiteral("Me@Corp.example")}});
    model->setKeywords({QStringLiteral("토르벨"), QStringLiteral("핀다로")});
    model->setDriveAudioFileId(QStringLiteral("F-demo"));
    model->jobId = QStringLiteral("job-demo");

    // The send road against the fake workflow server; its webhooks count as in-house here.
    test::FakeWorkflowServer workflows;
    const QString deliver = parser.value(QStringLiteral("deliver"));
    using Response = test::LocalHttpServer::Response;
    // Only the delivery path gets another reply. "ok", or a value not listed here, leaves the fake
    // server's own reply in place.
    if (deliver == QLatin1String("403")) workflows.setReply(test::FakeWorkflowServer::deliverPath, Response::text("forbidden", 403));
    else if (deliver == QLatin1String("500"))
        workflows.setReply(test::FakeWorkflowServer::deliverPath, Response::text("boom at slack step, ask ops@corp.example", 500));
    else if (deliver == QLatin1String("slow")) {
        Response slow = Response::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("천천히 전달 완료")}});
        // Holds the reply back four seconds, time enough to look at the window while a send is
        // under way.
        slow.delayMs = 4000;
        workflows.setReply(test::FakeWorkflowServer::deliverPath, slow);
    } else if (deliver == QLatin1String("recipients")) {
        // The request as a whole succeeds while one of its recipients fails, so the two outcomes
        // can be seen together.
        workflows.setReply(test::FakeWorkflowServer::deliverPath,
                           Response::json(QJsonObject{{QStringLiteral("message"), QStringLiteral("DM 3건 접수")},
                                                      {QStringLiteral("recipients"),
                                                       QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("hong@corp.example")}, {QStringLiteral("ok"), true}},
                                                                  QJsonObject{{QStringLiteral("email"), QStringLiteral("kim@corp.example")}, {QStringLiteral("ok"), false}}}}}));
    }
    QObject::connect(&workflows.http(), &test::LocalHttpServer::requestReceived, &app, [&workflows] {
        // Takes the last entry as the request just signalled, which relies on the server recording
        // a request before it emits.
        const auto& r = workflows.http().requests().last();
        std::fprintf(stdout, "POST %s %s\n", qPrintable(r.path), r.body.constData());
        std::fflush(stdout);
    });
    const QString fakePrefix = workflows.urlOf(QStringLiteral("/webhook/"));
    // The same rule goes to the target store and to the send client. If they differed, a workflow
    // accepted by one could be refused by the other.
    const auto rule = [fakePrefix](const QString& url) {
        return url.trimmed().startsWith(fakePrefix) || WorkflowURLRule::isAllowed(url);
    };
    SendTargetStore store(Preferences::shared(), rule);
    // Seeds the list only when it is empty. The first workflow passes the rule by its prefix; the
    // second, on another host, is left to WorkflowURLRule.
    if (store.workflows().isEmpty()) {
        store.save(QList<SendWorkflow>{
            {QUuid::createUuid(), QStringLiteral("Confluence 업로드"), workflows.urlOf(QStringLiteral("/webhook/confluence"))},
            {QUuid::createUuid(), QStringLiteral("외부 훅"), QStringLiteral("https://hooks.elsewhere.example/x")}});
    }
    SendModel::Dependencies send;
    send.media = &media;
    SendClient::Options client;
    client.baseUrl = workflows.baseUrl();
    client.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    client.workflowAllowed = rule;
    send.client = SendClient(client);
    send.email = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Me@Corp.example"); };
    // Prints the file id, name and size, then completes as a success. The file is not uploaded and
    // the cancel token is not looked at.
    send.replaceDriveContent = [](QString fileId, QString path, CancelToken) -> QCoro::Task<void> {
        std::fprintf(stdout, "DRIVE %s <- %s (%lld bytes)\n", qPrintable(fileId), qPrintable(QFileInfo(path).fileName()),
                     QFileInfo(path).size());
        std::fflush(stdout);
        co_return;
    };
    auto* window = new SessionWindowController(model, send, store);
    // Closing this window ends the driver even while the extra --windows ones are open, as those
    // have no such handler. Deletion and quitting both wait for the event loop, so the window is
    // not destroyed inside its own signal.
    QObject::connect(window, &SessionWindowController::closed, window, [window] {
        window->deleteLater();
        QTimer::singleShot(0, qApp, &QApplication::quit);
    });

    // Captures by value because the walk's last timer runs it later. The utterances go in before
    // the phase turns ready, so the transcript is there when the change is seen; any old draft is
    // cleared before a new one is requested.
    const auto becomeReady = [model, lines, duration] {
        model->setUtterances(lines > 0 ? transcript(lines, duration) : QList<Utterance>{});
        model->setPhase(SessionModel::Phase::makeReady());
        model->clearSpeakerDraft();
        model->requestSpeakerDraft();
    };
    if (phase == QLatin1String("preparing")) model->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::extracting));
    else if (phase == QLatin1String("uploading")) model->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::uploading));
    else if (phase == QLatin1String("transcribing")) model->setPhase(SessionModel::Phase::makeTranscribing());
    else if (phase == QLatin1String("failed")) {
        // Set ahead of the phase, so the offer is already there when the failure shows. A retry
        // moves the model back to uploading, where it stays, as nothing here drives it further.
        model->retryOffered = true;
        QObject::connect(model, &SessionModel::retryRequested, model,
                         [model] { model->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::uploading)); });
        model->setPhase(SessionModel::Phase::makeFailed(QStringLiteral("전사 서버 오류 (HTTP 502: bad gateway)")));
    } else if (phase == QLatin1String("ready")) becomeReady();
    else if (phase == QLatin1String("empty")) {
        model->setUtterances({});
        model->setPhase(SessionModel::Phase::makeReady());
    } else if (walk) {
        // As the capture controller drives it: compose, upload, transcribe, ready.
        model->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::extracting));
        // The three timers all count from the start, not from each other: uploading at 2 s,
        // transcribing at 4 s, ready at 7 s. With the model as their context they are dropped if
        // it is destroyed. Writing a long recording here blocks the interface until it is done,
        // and the player is loaded only after the file is complete.
        QTimer::singleShot(2000, model, [model, audio, duration] {
            writeRecording(audio, duration);
            model->loadPlayer(); // the composed audio exists
            model->setPhase(SessionModel::Phase::makePreparing(CaptureProgress::uploading));
        });
        QTimer::singleShot(4000, model, [model] { model->setPhase(SessionModel::Phase::makeTranscribing()); });
        QTimer::singleShot(7000, model, becomeReady);
    }
    // Without a window manager there is no close button: Ctrl+W asks the window to close.
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window->window());
    QObject::connect(close, &QShortcut::activated, window->window(), [window] { window->window()->close(); });
    window->present();
    // Starts at 1 because the first window is already open: --windows 3 adds tmp-demo-2 and
    // tmp-demo-3, which ended one and two hours before the first.
    for (int i = 1; i < parser.value(QStringLiteral("windows")).toInt(); ++i) {
        const QString otherDir = AppPaths::sessions() + QStringLiteral("/tmp-demo-%1").arg(i + 1);
        QDir().mkpath(otherDir);
        const QString otherAudio = otherDir + QStringLiteral("/capture.m4a");
        writeRecording(otherAudio, duration);
        const QDateTime otherEnd = end.addSecs(-3600 * i);
        // These sessions get no attendees, keywords or job id, and are not practice ones even
        // under --sample.
        auto* other = new SessionModel(otherDir, otherAudio, otherEnd.addSecs(-qint64(duration)), otherEnd, false);
        other->setUtterances(lines > 0 ? transcript(lines, duration) : QList<Utterance>{});
        other->setPhase(SessionModel::Phase::makeReady());
        (new SessionWindowController(other, send, store))->present();
    }
    const QString open = parser.value(QStringLiteral("open"));
    if (!open.isEmpty()) {
        QTimer::singleShot(800, window, [window, open] {
            SendFooterView* footer = window->view()->sendFooter();
            // Without a footer nothing opens. In a walk this timer fires while the model is still
            // preparing, well before the ready step at 7 s.
            if (!footer) return;
            if (open == QLatin1String("confirm")) footer->startSend();
            else if (open == QLatin1String("settings")) footer->openSettings();
            else {
                // Built here rather than through the footer, because the editors and the guide are
                // opened from the sheet itself. An unknown --open value ends up here too and shows
                // the plain sheet.
                auto* sheet = new SendSettingsSheet(window->sendModel(), window->window());
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                // open() returns at once, where exec() would block, so the editor or guide can be
                // opened over the sheet straight away.
                sheet->open();
                if (open == QLatin1String("prompt")) sheet->openPromptEditor(std::nullopt);
                else if (open == QLatin1String("workflow")) sheet->openWorkflowEditor(std::nullopt);
                else if (open == QLatin1String("guide")) sheet->openTemplateGuide();
            }
        });
    }
    return QApplication::exec();
}
