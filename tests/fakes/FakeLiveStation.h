#pragma once

#include "tests/fakes/FakeLiveWebhooks.h"
#include "tests/fakes/FakeRealtimeServer.h"

#include <QObject>
#include <QTextStream>

#include <memory>

class QSocketNotifier;

namespace vt::test {

// The live mode's fakes for trying a manual recording by hand: the live webhooks on the
// workflow fake and the realtime service on its own port, transcribing sample lines, and
// commands on standard input to drive what the service does:
//   close          the service closes the open session
//   fail N         the next N sessions fail with an error message
//   say TEXT       a committed line
//   summary-fail   the next question gets HTTP 500
class FakeLiveStation : public QObject {
    Q_OBJECT
public:
    // `markupProbe`: the assistant's answers end in markup and a file link (FakeLiveWebhooks).
    FakeLiveStation(LocalHttpServer& workflow, bool markupProbe = false, QObject* parent = nullptr);
    bool listenOn(quint16 realtimePort);
    QUrl realtimeUrl() const { return realtime_.baseUrl(); }
    // Reads the commands above from standard input.
    void readCommands();
    void command(const QString& line);

private:
    FakeLiveWebhooks webhooks_;
    FakeRealtimeServer realtime_;
    QSocketNotifier* stdin_ = nullptr;
};

} // namespace vt::test
