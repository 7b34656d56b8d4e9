#pragma once

#include "VellumtapeCore/Recorder/CaptureBackend.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vt::test {

// A sound server in memory: the test decides what each endpoint looks like and fails
// with, delivers audio into the running streams and raises device changes.
class FakeCaptureBackend : public CaptureBackend {
public:
    using Endpoint = CaptureBackend::Endpoint;

    struct EndpointSetup {
        CaptureFormat format{48000, 1};
        std::optional<RecorderError> openError;  // thrown by open()
        std::optional<RecorderError> startError; // thrown by the stream's start()
    };

    // Change these under `mutex` (or before recording starts).
    std::mutex mutex;
    std::optional<QString> unusableReason;
    bool access = true;
    bool converterFails = false;
    std::map<Endpoint, EndpointSetup> setup{{Endpoint::microphone, {}}, {Endpoint::systemOutput, {}}};
    std::map<Endpoint, int> opens; // how many times each endpoint was opened
    std::map<Endpoint, int> starts;

    void setUnusable(std::optional<QString> reason) {
        std::lock_guard lock(mutex);
        unusableReason = std::move(reason);
    }
    void configure(Endpoint e, const EndpointSetup& s) {
        std::lock_guard lock(mutex);
        setup[e] = s;
    }
    int openCount(Endpoint e) {
        std::lock_guard lock(mutex);
        return opens[e];
    }
    int startCount(Endpoint e) {
        std::lock_guard lock(mutex);
        return starts[e];
    }

    // Delivers `frames` mono frames of `value` to the endpoint's running stream; false
    // when none runs.
    bool deliver(Endpoint e, qint64 frames, float value = 0.25f);
    // Raises a device change on the endpoint's stream (running or not); false when none.
    bool change(Endpoint e, CaptureChange change);
    // Ends the running stream as a dying server would (it stops delivering and reports it).
    bool lose(Endpoint e);
    bool isRunning(Endpoint e);

    std::optional<QString> unusableInputReason() override {
        std::lock_guard lock(mutex);
        return unusableReason;
    }
    bool microphoneAccess() override {
        std::lock_guard lock(mutex);
        return access;
    }
    std::unique_ptr<CaptureStream> open(Endpoint endpoint, Callbacks callbacks) override;
    std::unique_ptr<SampleConverter> makeConverter(const CaptureFormat& from) override;
    void watchAnswers(std::weak_ptr<const std::function<void()>> answered) override {
        std::lock_guard lock(mutex);
        watchers_.push_back(std::move(answered));
    }
    // The server stops answering (a stopped one): answers() says so until answer().
    void stopAnswering() {
        std::lock_guard lock(mutex);
        silent_ = true;
    }
    bool answers() override {
        std::lock_guard lock(mutex);
        return !silent_;
    }
    // The server answers again, as one that had stopped answering does: every watcher hears it.
    void answer() {
        std::vector<std::weak_ptr<const std::function<void()>>> watchers;
        {
            std::lock_guard lock(mutex);
            silent_ = false;
            watchers = watchers_;
        }
        for (const auto& weak : watchers)
            if (const auto watcher = weak.lock()) (*watcher)();
    }

    class Stream;

private:
    std::map<Endpoint, Stream*> current_; // the newest stream of each endpoint, under mutex
    std::vector<std::weak_ptr<const std::function<void()>>> watchers_;
    bool silent_ = false;
};

} // namespace vt::test
