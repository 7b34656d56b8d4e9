#include "VellumtapeCore/Preview/TranscriberProcess.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace vt {

TranscriberError TranscriberError::failedToStart(const QString& detail) {
    return {TranscriberErrorCode::failedToStart, QStringLiteral("전사 엔진을 시작하지 못했습니다: ") + detail};
}

TranscriberError TranscriberError::crashed() {
    return {TranscriberErrorCode::crashed, QStringLiteral("전사 엔진이 비정상 종료되었습니다")};
}

TranscriberError TranscriberError::failed(const QString& detail) {
    return {TranscriberErrorCode::failed, QStringLiteral("전사 엔진 오류: ") + detail};
}

TranscriberProcess::TranscriberProcess(QString program, QObject* parent) : QObject(parent), program_(std::move(program)) {}

TranscriberProcess::~TranscriberProcess() {
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(2000);
        delete process_;
    }
}

QString TranscriberProcess::defaultProgram() {
    const QString fromEnv = qEnvironmentVariable("VELLUMTAPE_TRANSCRIBER");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vellumtape-transcriber"));
}

QString TranscriberProcess::defaultVadModel() {
    const QString fromEnv = qEnvironmentVariable("VELLUMTAPE_VAD_MODEL");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QFileInfo(defaultProgram()).dir().filePath(QStringLiteral("silero-vad.ggml"));
}

qint64 TranscriberProcess::processId() const {
    return isRunning() ? process_->processId() : 0;
}

bool TranscriberProcess::isRunning() const {
    return process_ && process_->state() != QProcess::NotRunning;
}

void TranscriberProcess::ensureStarted() {
    if (isRunning()) return;
    if (process_) {
        // We may be inside the old child's `finished` signal: let it go later.
        process_->disconnect(this);
        process_->deleteLater();
    }
    buffer_.clear();
    process_ = new QProcess(this);
    process_->setProgram(program_);
    // The child ends with us; it checks that it was not orphaned before it could ask to.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELLUMTAPE_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    // The engine's waiting threads sleep (see the child's main); given here, the child needs
    // not start itself a second time to set it, which cost a second load of its libraries.
    if (!environment.contains(QStringLiteral("OMP_WAIT_POLICY")))
        environment.insert(QStringLiteral("OMP_WAIT_POLICY"), QStringLiteral("PASSIVE"));
    process_->setProcessEnvironment(environment);
    // The child's standard error (engine errors) goes where ours goes.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &TranscriberProcess::onReadyRead);
    connect(process_, &QProcess::finished, this, &TranscriberProcess::onEnded);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) onEnded();
    });
    process_->start();
    preambleIds_.clear();
    for (const QJsonObject& header : preamble_) preambleIds_.append(send(header, {}));
}

quint64 TranscriberProcess::send(const QJsonObject& header, const std::vector<float>& samples) {
    const quint64 id = nextId_++;
    QJsonObject h = header;
    h.insert(QStringLiteral("samples"), qint64(samples.size()));
    process_->write(QJsonDocument(h).toJson(QJsonDocument::Compact) + '\n');
    if (!samples.empty())
        process_->write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    inFlight_.append(id);
    outcomes_.insert(id, Outcome{});
    emit requestSent(header.value(QStringLiteral("op")).toString());
    return id;
}

void TranscriberProcess::onReadyRead() {
    buffer_ += process_->readAllStandardOutput();
    qsizetype nl;
    bool any = false;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
        const QByteArray line = buffer_.left(nl);
        buffer_.remove(0, nl + 1);
        if (inFlight_.isEmpty()) continue;
        const quint64 id = inFlight_.takeFirst();
        Outcome& outcome = outcomes_[id];
        outcome.done = true;
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        if (reply.value(QStringLiteral("ok")).toBool()) {
            outcome.reply = reply;
        } else {
            outcome.error = TranscriberError::failed(reply.value(QStringLiteral("error")).toString(QString::fromUtf8(line)));
        }
        any = true;
    }
    if (any) emit settled();
}

void TranscriberProcess::failInFlight(const TranscriberError& error) {
    for (quint64 id : std::as_const(inFlight_)) {
        Outcome& outcome = outcomes_[id];
        outcome.done = true;
        outcome.error = error;
    }
    inFlight_.clear();
    // Waiters resume from the event loop: a waiter may start the next child at once.
    QMetaObject::invokeMethod(this, &TranscriberProcess::settled, Qt::QueuedConnection);
}

void TranscriberProcess::retire(const TranscriberError& error) {
    if (process_) {
        // Killed without waiting here: it goes once it has ended.
        process_->disconnect(this);
        if (process_->state() == QProcess::NotRunning) {
            process_->deleteLater();
        } else {
            connect(process_, &QProcess::finished, process_, &QObject::deleteLater);
            process_->kill();
        }
        process_ = nullptr;
    }
    buffer_.clear();
    failInFlight(error);
}

void TranscriberProcess::onEnded() {
    const bool failedToStart = process_ && process_->error() == QProcess::FailedToStart;
    const QString why = process_ ? process_->errorString() : QString();
    if (!inFlight_.isEmpty())
        DebugLog::shared().record(QStringLiteral("전사 엔진 종료: ") + (failedToStart ? why : QStringLiteral("요청 처리 중")));
    failInFlight(failedToStart ? TranscriberError::failedToStart(why) : TranscriberError::crashed());
}

QCoro::Task<QJsonObject> TranscriberProcess::request(const QJsonObject& header, const std::vector<float>& samples) {
    // Both arguments are used only before the first suspension (they go into the pipe).
    ensureStarted();
    const QList<quint64> preamble = preambleIds_;
    preambleIds_.clear();
    const quint64 id = send(header, samples);
    while (!outcomes_.value(id).done) co_await nextSignal(this, &TranscriberProcess::settled);
    // A failed preamble (say, a model that does not load) is this request's failure, and
    // the child that failed it is done: the next request starts a fresh one that is given
    // the preamble again, instead of a child without its model.
    for (quint64 p : preamble) {
        const Outcome o = outcomes_.take(p);
        if (o.error) {
            outcomes_.remove(id);
            retire(*o.error);
            throw *o.error;
        }
    }
    const Outcome outcome = outcomes_.take(id);
    if (outcome.error) throw *outcome.error;
    co_return outcome.reply;
}

} // namespace vt
