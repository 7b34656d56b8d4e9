#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <functional>

namespace vt {

inline bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `job` on the main thread's event loop. With a context object the job is dropped
// when the context is destroyed before it runs (the weak-owner rule of every hop).
inline void postToMain(QObject* context, std::function<void()> job) {
    QMetaObject::invokeMethod(context ? context : QCoreApplication::instance(), std::move(job),
                              Qt::QueuedConnection);
}
inline void postToMain(std::function<void()> job) { postToMain(nullptr, std::move(job)); }

} // namespace vt
