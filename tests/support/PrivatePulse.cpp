/*
 * Runs a sound server for one object and talks to it only through child processes and signals.
 * env() ties the scripts, pactl, paplay and parec to the same server by pointing XDG_RUNTIME_DIR
 * at the object's temporary folder. start() and kill() keep `running_`, while end() and stop() go
 * by the pid file in that folder. The folder stays the same across a restart, and so does the
 * address from server().
 */
#include "tests/support/PrivatePulse.h"

#include "tests/support/Await.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>

#include <signal.h>

namespace vt::test {

bool PrivatePulse::available() { return qEnvironmentVariableIsSet("VT_TEST_PULSE_RUNTIME"); }

// An unset variable or any other value means PulseAudio.
bool PrivatePulse::onPipeWire() { return qEnvironmentVariable("VT_TEST_SOUND_SERVER") == QLatin1String("pipewire"); }

PrivatePulse::PrivatePulse() {
    // Runtime folders are expected to be open to their owner alone, so this comes before the
    // server starts.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    start();
}

// Runs before `dir_` is destroyed, so the server is told to end while its folder still exists.
PrivatePulse::~PrivatePulse() { kill(); }

QString PrivatePulse::server() const { return QStringLiteral("unix:") + dir_.path() + QStringLiteral("/pulse/native"); }

QProcessEnvironment PrivatePulse::env() const {
    auto e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    // libpulse clients prefer this variable to the runtime folder, so an inherited value would
    // lead them to another server.
    e.remove(QStringLiteral("PULSE_SERVER"));
    // Off the session bus: a second server there refuses to start ("org.pulseaudio.Server"
    // is taken), and tests start several at once.
    e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return e;
}

// Returns true at once when the server is already running.
bool PrivatePulse::start() {
    // A loaded machine can be slow to bring a server up: try a few times.
    for (int attempt = 0; attempt < 3 && !running_; ++attempt) {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(onPipeWire() ? QStringLiteral(VT_TEST_SOURCE_DIR "/../scripts/start-test-pipewire")
                             : QStringLiteral(VT_TEST_SOURCE_DIR "/../scripts/start-test-pulse"), {});
        p.waitForFinished(30000);
        running_ = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!running_) {
            qWarning("the sound server did not start: %s", p.readAllStandardError().right(600).constData());
            // Clears what a failed attempt left behind before the next one; kill() would do
            // nothing here, since `running_` is false.
            end();
        }
    }
    return running_;
}

void PrivatePulse::kill() {
    if (!running_) return;
    end();
    running_ = false;
}

// Polls the pid file for at most 200 × 25 ms = 5 s, then returns either way. A server under
// SIGSTOP cannot act on a request to end, so a Stopped object should go first.
void PrivatePulse::end() const {
    QProcess p;
    p.setProcessEnvironment(env());
    // start-test-pipewire --kill returns once its daemons have ended.
    if (onPipeWire()) p.start(QStringLiteral(VT_TEST_SOURCE_DIR "/../scripts/start-test-pipewire"), {QStringLiteral("--kill")});
    else p.start(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
    p.waitForFinished(10000);
    // --kill only signals: wait until the socket is gone so a restart can take its place.
    for (int i = 0; i < 200 && QFileInfo::exists(dir_.path() + QStringLiteral("/pulse/pid")); ++i) QThread::msleep(25);
}

std::unique_ptr<PrivatePulse::Stopped> PrivatePulse::stop() const {
    QFile f(dir_.path() + QStringLiteral("/pulse/pid"));
    bool ok = false;
    const qint64 pid = f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed().toLongLong(&ok) : 0;
    // A pid of 0 or below would address a process group or many processes, not the server. The
    // `::` is needed because plain kill names the member function.
    if (!ok || pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0) return nullptr;
    return std::make_unique<Stopped>(pid);
}

void PrivatePulse::Stopped::resume() {
    if (pid_ > 0) ::kill(pid_t(pid_), SIGCONT);
    // Makes a second call, such as the destructor's after an explicit resume(), send nothing to a
    // pid that may since belong to another process.
    pid_ = 0;
}

// Success is judged by asking the server, not by the first command's result. A failed query yields
// an empty string, which differs from a real name, so polling goes on for up to 30 s.
bool PrivatePulse::setDefault(const QString& kind, const QString& name) const {
    pactl({QStringLiteral("set-default-") + kind, name});
    return spinUntil([&] { return pactl({QStringLiteral("get-default-") + kind}).trimmed() == name; }, 30000);
}

// A command that succeeds but prints nothing also gives an empty string.
QString PrivatePulse::pactl(const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::unique_ptr<QProcess> PrivatePulse::play(const QString& sink, double frequency, double amplitude, double seconds,
                                             double queueSeconds) const {
    // 440 Hz into "spk" gives tone-440-spk.wav; a second call with the same pair rewrites that
    // file.
    const QString wav = dir_.path() + QStringLiteral("/tone-%1-%2.wav").arg(frequency).arg(sink);
    writeToneWav(wav, frequency, amplitude, seconds);
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env());
    QStringList args{QStringLiteral("-d"), sink};
    // 1.5 seconds becomes --latency-msec=1500; zero leaves the choice to paplay.
    if (queueSeconds > 0) args << QStringLiteral("--latency-msec=%1").arg(qint64(queueSeconds * 1000));
    p->start(QStringLiteral("paplay"), args << wav);
    // Waits for the process to launch, not for sound to reach the sink.
    p->waitForStarted(5000);
    return p;
}

std::unique_ptr<QProcess> PrivatePulse::record(const QString& source) const {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env());
    // Channels mixed down to their mean on either server (PipeWire adds them at 0.707 unless told).
    p->start(QStringLiteral("parec"), {QStringLiteral("-d"), source, QStringLiteral("--format=float32le"),
                                       QStringLiteral("--channels=1"), QStringLiteral("--rate=48000"),
                                       QStringLiteral("--property=channelmix.normalize=true")});
    p->waitForStarted(5000);
    return p;
}

QString writeToneWav(const QString& path, double frequency, double amplitude, double seconds) {
    const quint32 rate = 48000;
    const quint32 frames = quint32(seconds * rate);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    // QDataStream otherwise writes a float as 8 bytes, which would not fit the 4 bytes per frame
    // declared in the header.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const quint32 dataBytes = frames * 4;
    // Raw, because `<<` on a string would put a length before it.
    out.writeRawData("RIFF", 4);
    // The size excludes the first 8 bytes: one second is 48000 frames, 192000 data bytes and
    // 192036 here.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // Format 3 is IEEE float; then one channel, the rate, bytes per second, bytes per frame and
    // bits per sample.
    out << quint32(16) << quint16(3) << quint16(1) << rate << quint32(rate * 4) << quint16(4) << quint16(32);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (quint32 i = 0; i < frames; ++i) out << float(amplitude * std::sin(2 * M_PI * frequency * i / rate));
    return path;
}

} // namespace vt::test
