#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vt::test {

// A PulseAudio server of one test's own (sink "spk", source "mic" fed through the sink
// "micsink"), started in a private runtime folder so the test may change defaults, kill
// and restart it without disturbing other tests. Tests skip when $VT_TEST_PULSE_RUNTIME
// is unset (no PulseAudio in this run). With $VT_TEST_SOUND_SERVER=pipewire the server is
// PipeWire's pipewire-pulse (scripts/start-test-pipewire) instead.
class PrivatePulse {
public:
    static bool available();
    static bool onPipeWire();

    PrivatePulse();
    ~PrivatePulse();
    bool isRunning() const { return running_; }

    // The libpulse server string of this server ("unix:…/pulse/native").
    QString server() const;
    QString runtimeDir() const { return dir_.path(); }

    bool start();
    void kill();
    // Runs pactl against this server; returns its standard output (empty on failure).
    QString pactl(const QStringList& args) const;
    // Makes `name` the server's default "sink" or "source" and waits until the server says
    // so: PipeWire's server applies a new default after pactl has returned. False when it
    // never does.
    bool setDefault(const QString& kind, const QString& name) const;
    // The server's process stopped (SIGSTOP): it holds its connections and answers nothing
    // until `resume()` or the end of this object, so that a failing test never leaves it
    // stopped for the next.
    class Stopped {
    public:
        explicit Stopped(qint64 pid) : pid_(pid) {}
        Stopped(const Stopped&) = delete;
        Stopped& operator=(const Stopped&) = delete;
        ~Stopped() { resume(); }
        void resume();

    private:
        qint64 pid_;
    };
    // Null when the server's pid cannot be read or the signal fails.
    std::unique_ptr<Stopped> stop() const;
    // Plays a sine tone (frequency in Hz, amplitude 0…1) into a sink for `seconds`;
    // the process ends by itself (once the server played it all) or when the returned
    // object is destroyed. With `queueSeconds` the player hands the server that much of
    // the tone ahead of time, as a player with a long buffer does.
    std::unique_ptr<QProcess> play(const QString& sink, double frequency, double amplitude, double seconds,
                                   double queueSeconds = 0) const;

    // Records a source as `parec` does beside the program: 32-bit float mono at 48 kHz on
    // its standard output, until the returned process is ended.
    std::unique_ptr<QProcess> record(const QString& source) const;

private:
    QProcessEnvironment env() const;
    void end() const; // ends the server's processes and waits until its socket is gone
    QTemporaryDir dir_;
    bool running_ = false;
};

// Writes a mono 48 kHz float WAV file of a sine tone; returns its path.
QString writeToneWav(const QString& path, double frequency, double amplitude, double seconds);

} // namespace vt::test
