#pragma once

#include <QObject>
#include <QUrl>

namespace vt {

// The application's notifications, as signals of one object (main thread).
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static AppNotifications& shared() {
        static auto* instance = new AppNotifications();
        return *instance;
    }

signals:
    // "vellumtape.chunkTranscribed": a chunk's preview sidecar was written (the chunk's URL).
    void chunkTranscribed(const QUrl& chunkURL);
    // "vellumtape.sendTargetsChanged": the send prompts or workflows changed; `poster` is
    // the send model that changed them (none when nobody in particular did).
    void sendTargetsChanged(const QObject* poster);
};

} // namespace vt
