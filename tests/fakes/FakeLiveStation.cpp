/*
 * Runs the realtime and webhook fakes side by side for a session driven by hand. Signals from the
 * realtime fake print a line when a session opens and when a frame with previous_text arrives.
 * Typed commands go the other way: they act on the newest open session or queue replies for later
 * requests. Everything runs on the Qt event loop, so commands are read only while that loop is
 * running.
 */
#include "tests/fakes/FakeLiveStation.h"

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace vt::test {

FakeLiveStation::FakeLiveStation(LocalHttpServer& workflow, bool markupProbe, QObject* parent)
    : QObject(parent), webhooks_(workflow) {
    // The summary route reads this flag at each request, so it takes effect although the routes
    // are already installed.
    webhooks_.markupProbe = markupProbe;
    realtime_.script = {QStringLiteral("안녕하세요, 주간 회의를 시작하겠습니다."),
                        QStringLiteral("지난주 배포는 문제없이 끝났습니다."),
                        QStringLiteral("이번 주에는 결제 화면 개선을 마무리합니다."),
                        QStringLiteral("디자인 검토는 목요일 오후에 하기로 했습니다."),
                        QStringLiteral("다른 의견 있으시면 말씀해 주세요.")};
    connect(&realtime_, &FakeRealtimeServer::connected, this, [this] {
        // The connection is appended before the signal is emitted, so the size printed below
        // already counts this session: the first one prints 1.
        const auto c = realtime_.latest();
        // The token is not printed.
        std::printf("[realtime] session %lld, keyterms: %s\n", (long long)realtime_.connections().size(),
                    c->query.allQueryItemValues(QStringLiteral("keyterms"), QUrl::FullyDecoded).join(QStringLiteral(", ")).toUtf8().constData());
        std::fflush(stdout);
    });
    connect(&realtime_, &FakeRealtimeServer::received, this, [this] {
        const auto c = realtime_.latest();
        if (!c || c->messages.isEmpty()) return;
        const QJsonObject& m = c->messages.last();
        if (m.contains(QStringLiteral("previous_text"))) {
            std::printf("[realtime] first frame with previous_text: %s\n",
                        m.value(QStringLiteral("previous_text")).toString().toUtf8().constData());
            std::fflush(stdout);
        }
    });
}

bool FakeLiveStation::listenOn(quint16 realtimePort) { return realtime_.listenOn(realtimePort); }

void FakeLiveStation::readCommands() {
    stdin_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdin_, &QSocketNotifier::activated, this, [this] {
        char buffer[512];
        // Reads what is available, up to 511 bytes; the length goes to fromUtf8 explicitly, so no
        // terminating zero is needed.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        // At end of input the descriptor stays readable, so a notifier left enabled would fire
        // over and over.
        if (n <= 0) {
            stdin_->setEnabled(false);
            return;
        }
        for (const QString& line : QString::fromUtf8(buffer, int(n)).split(u'\n', Qt::SkipEmptyParts)) command(line.trimmed());
    });
}

void FakeLiveStation::command(const QString& line) {
    if (line == QLatin1String("close")) {
        realtime_.closeLatest(1000, QStringLiteral("session ended by server"));
    } else if (line.startsWith(QLatin1String("fail "))) {
        // For "fail 2", mid(5) leaves "2", which makes the next two sessions fail. Text that is
        // not a number converts to 0 and queues nothing.
        realtime_.failNext(line.mid(5).toInt());
    } else if (line.startsWith(QLatin1String("say "))) {
        realtime_.sendToLatest(FakeRealtimeServer::message(QStringLiteral("committed_transcript"), line.mid(4)));
    } else if (line == QLatin1String("summary-fail")) {
        // One queued reply serves one request; the summary after it is answered normally again.
        webhooks_.summaryReplies.push_back(LocalHttpServer::Response::text("LLM busy", 500));
    } else {
        std::printf("[realtime] unknown command: %s\n", line.toUtf8().constData());
    }
    // Flushed because stdout into a pipe is buffered in blocks, and a reader there would otherwise
    // wait for the line.
    std::printf("[realtime] done: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace vt::test
