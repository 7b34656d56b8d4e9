// Opens range selection windows over a rewind model with canned loaders, one after the
// other, so the window can be driven by hand or with xdotool under Xvfb. Prints what the
// model hands back ("COMMIT …", "CLOSED", "SHOWN w×h") on standard output.
// `--hours=N` opens N hours of generated timeline (speech, preview lines, ten events);
// `--upload` shows the same levels as picked files on the waveform strip, with two meetings
// as pills above it; `--pending` leaves the last 14 minutes waiting for preview text and
// asks the application's transcriber for its model (point VELLUMTAPE_MODEL_HUB_URL at a
// closed port to see the missing model). Links of a meeting's detail are not opened: the
// driver prints "OPEN <url>" instead.

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "tests/support/TimelineFixture.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace vt;

namespace {

// Shows range selection windows one at a time, each a PrepareModel on canned levels, meetings and
// services under a PrepareWindowController, with results written by say(). main() fills the global
// options before the first openWindow() call, because openWindow() and fixtureModel() read them to
// choose between the generated timeline and the plain 40-minute model. Closing a window runs the
// onClose callback, which schedules either the next openWindow() with a count one lower or the end
// of the application. The DirectoryService is shared by the windows and lives in main()'s frame,
// so it has to outlast the event loop.
struct SilentOutput : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return nullptr; }
};

// Flushes after every line: standard output is block-buffered when piped, so a script waiting for
// "SHOWN" or "CLOSED" would otherwise see nothing until exit.
void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// One entry per second, all at the same level: track(bounds.lower, 2400, 0.2f) is 40 minutes of
// even sound.
LevelTrack track(double start, int seconds, std::optional<float> level) {
    return LevelTrack(start, QList<std::optional<float>>(seconds, level));
}

QString mail(const QString& user) { return user + QLatin1Char('@') + Config::organisationDomain(); }

struct Options {
    int hours = 0;
    bool upload = false;
    bool pending = false;
};
Options options;

void openWindow(DirectoryService* directory, int remaining);

// Stands in for the desktop's browser.
class LinkPrinter : public QObject {
    Q_OBJECT
public slots:
    // main() registers this slot by its name as a string, so renaming it here compiles but stops
    // links from being printed.
    void open(const QUrl& url) { say(QStringLiteral("OPEN ") + url.toString()); }
};

// Used only when options.hours is above 0. The callbacks are moved into whichever model is built,
// so they must not be used after either return.
PrepareModel* fixtureModel(std::function<void(PrepareModel::Outcome)> commit, std::function<void()> onClose) {
    const double now = std::floor(double(QDateTime::currentSecsSinceEpoch()) / 60) * 60;
    const int seconds = options.hours * 3600;
    test::TimelineFixture fixture = test::TimelineFixture::make(now - seconds, seconds, 400, 10);
    // Oldest chunk first: k = 14 starts 840 s before now and k = 1 starts 60 s before, so the 60 s
    // chunks join without gaps and end exactly at now.
    if (options.pending)
        for (int k = 14; k >= 1; --k)
            fixture.pending.append(ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/mic/pending-%1.m4a").arg(k)), now - 60 * k, 60));
    // Upload times count from 0 rather than from the epoch. The two meetings run 300–1800 s and
    // 2100–3600 s, so both fit in the single hour main() falls back to.
    if (options.upload) {
        test::TimelineFixture upload = fixture.asUpload();
        for (int k = 0; k < 2; ++k) {
            MeetingEvent e;
            e.id = QStringLiteral("upload-event-%1").arg(k);
            e.title = k == 0 ? QStringLiteral("주간 제품 회의") : QStringLiteral("디자인 리뷰");
            e.start = 300 + k * 1800;
            e.end = e.start + 1500;
            e.colorHex = k == 0 ? QStringLiteral("#7986cb") : QStringLiteral("#33b679");
            e.hangoutLink = QStringLiteral("https://meet.example.com/abc-defg-%1").arg(k);
            e.htmlLink = QStringLiteral("https://calendar.example.com/event?eid=%1").arg(k);
            e.attendees = {{QString("나민수"), mail("me"), false, true}, {QString("박보라"), mail("bora"), false, false}};
            upload.events.append(e);
        }
        return upload.model({}, std::move(commit), std::move(onClose));
    }
    return fixture.model({now - 600, now}, std::move(commit), std::move(onClose));
}

// `remaining` counts this window too: called with 3, it opens the next with 2, then 1, and closing
// that one quits.
void openWindow(DirectoryService* directory, int remaining) {
    const double now = std::floor(double(QDateTime::currentSecsSinceEpoch()));
    const TimeRange range{now - 600, now};
    const TimeRange bounds{now - 2400, now};
    // Ignores the range it is asked for and returns both lanes over the whole of bounds. bounds is
    // captured by value because the loader is called after openWindow() has returned.
    auto loadLevels = [bounds](TimeRange) -> QCoro::Task<QList<PrepareModel::Lane>> {
        co_return QList<PrepareModel::Lane>{{"mic", "마이크", "mic", track(bounds.lower, 2400, 0.2f)},
                                            {"sys", "스피커", "speaker.wave.2", track(bounds.lower, 2400, 0.2f)}};
    };
    auto fill = [](ChunkFile) -> QCoro::Task<std::optional<QList<float>>> { co_return std::nullopt; };
    MeetingEvent meeting;
    meeting.id = "ev1";
    meeting.title = "주간 제품 회의";
    meeting.start = now - 900;
    meeting.end = now + 900;
    meeting.colorHex = "#7986cb";
    meeting.htmlLink = "https://calendar.example.com/event?eid=1";
    // Neither http nor https, so the handlers main() registers for LinkPrinter do not cover this
    // link.
    meeting.hangoutLink = "javascript:alert(1)";
    // Covers the awkward rows: two people with the same name but different addresses, one with no
    // name at all, and one with the first flag set.
    meeting.attendees = {{QString("나민수"), mail("me"), false, true},
                         {QString("박보라"), mail("bora"), false, false},
                         {QString("나민수"), mail("other"), false, false},
                         {std::nullopt, mail("anon"), false, false},
                         {QString("최거절"), mail("choi"), true, false}};
    auto loadEvents = [meeting](TimeRange) -> QCoro::Task<MeetingEventLookup> {
        co_return MeetingEventLookup::found({meeting});
    };
    auto player = new PreviewPlayer([](TimeRange, QStringList) -> QCoro::Task<AudioComposition> {
        throw Error(QStringLiteral("오디오를 읽지 못했습니다"));
        // Never reached, but it makes the lambda a coroutine: the error then travels in the task
        // to whoever awaits it instead of being thrown at the call.
        co_return AudioComposition();
    }, std::make_shared<SilentOutput>());
    // The close callback is needed to build the model, and the model to build the controller. This
    // shared slot is filled in once the controller exists; the QPointer turns null when the
    // controller is destroyed.
    auto holder = std::make_shared<QPointer<PrepareWindowController>>();
    const std::function<void(PrepareModel::Outcome)> commit = [](PrepareModel::Outcome o) {
        say(QStringLiteral("COMMIT channels=%1 pieces=%2 attendees=%3 keywords=%4")
                .arg(o.channels.streams().join('+'))
                .arg(o.selections.size())
                .arg(o.notes.attendees.join('|'), o.notes.keywords.join('|')));
    };
    const std::function<void()> onClose = [holder, directory, remaining] {
            say(QStringLiteral("CLOSED"));
            // The callback runs from the model, which is a child of the controller, so deletion
            // waits for the event loop rather than pulling the model out from under its own call.
            if (auto c = holder->data()) {
                c->window()->hide();
                c->deleteLater();
            }
            if (remaining > 1) QTimer::singleShot(300, [directory, remaining] { openWindow(directory, remaining - 1); });
            else QTimer::singleShot(300, qApp, &QCoreApplication::quit);
        };
    const auto plainModel = [&] {
        auto services = std::make_shared<test::FakePrepareServices>();
        services->levels = loadLevels;
        services->pending = fill;
        services->events = loadEvents;
        services->committed = commit;
        services->closing = onClose;
        return new PrepareModel(PrepareModel::Source::drag(range), bounds, std::nullopt, false, false, std::move(services),
                                Preferences::shared(), player);
    };
    auto* model = options.hours > 0 ? fixtureModel(commit, onClose) : plainModel();
    // Only the plain model is given the player. The fixture model never sees it, so it is freed
    // here.
    if (options.hours > 0) delete player;
    // Works for either model, since both are built on the fake services. The file gets three
    // placeholder bytes, not audio, and a path that cannot be opened is passed over silently.
    test::fakeServices(*model).save = [](QList<TimeRange>, ChannelSelection, QString path, std::shared_ptr<WorkProgress>) -> QCoro::Task<void> {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("m4a");
        co_return;
    };
    test::fakeServices(*model).email = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    model->attachDirectory(*directory);
    auto* controller = new PrepareWindowController(model);
    // Ties the model's life to the controller, so the deleteLater() in onClose frees both.
    model->setParent(controller);
    *holder = controller;
    model->start();
    controller->show();
    // The controller is the timer's context: if the window is closed and deleted within the half
    // second, no SHOWN line is printed.
    QTimer::singleShot(500, controller, [controller] {
        say(QStringLiteral("SHOWN %1x%2").arg(controller->window()->width()).arg(controller->window()->height()));
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LinkPrinter links;
    for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &links, "open");
    int windows = 1;
    // An argument that is no known option is read as the window count. Text that is not a number
    // gives 0, which std::max raises to one window below.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("--hours="))) options.hours = arg.mid(8).toInt();
        else if (arg == QStringLiteral("--upload")) options.upload = true;
        else if (arg == QStringLiteral("--pending")) options.pending = true;
        else windows = arg.toInt();
    }
    if (options.upload && options.hours <= 0) options.hours = 1;
    DirectoryCache cache = DirectoryCache::standard();
    cache.save({{"김철수", mail("cs"), "U1"}, {"김민재", mail("mj"), "U2"}, {"이영희", mail("yh"), "U3"}, {"나민수", mail("me"), "U4"}},
               QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/unused"));
    openWindow(&directory, std::max(1, windows));
    if (options.pending) {
        // The transcriber is a parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with this temporary lambda at the first
        // suspension.
        [](PreviewTranscriber* transcriber) -> QCoro::Task<void> {
            try {
                co_await transcriber->prepare();
            } catch (const std::exception& e) {
                say(QStringLiteral("MODEL ") + QString::fromUtf8(e.what()));
            }
        }(&PreviewTranscriber::shared());
    }
    const int code = app.exec();
    // links is a local of main(), so its handlers are withdrawn before it is destroyed.
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    return code;
}

#include "PrepareWindowDriver.moc"
