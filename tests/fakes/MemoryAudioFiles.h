#pragma once

#include "VellumtapeCore/Recorder/AudioFileSink.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::test {

// Chunk files kept in memory: what each received and whether it was completed. Hands
// chunk writers an opener, so routing and coordination can be tested without encoding.
class MemoryAudioFiles {
public:
    struct File {
        QString path;
        std::vector<float> samples;
        bool finished = false;
    };

    AudioFileOpener opener() {
        return [this](const QString& path) -> std::unique_ptr<AudioFileSink> {
            std::lock_guard lock(mutex_);
            if (failOpens) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("디스크가 가득 찼습니다"));
            auto file = std::make_shared<File>();
            file->path = path;
            files_.push_back(file);
            return std::make_unique<Sink>(*this, file);
        };
    }

    // While set, every new file fails to open.
    std::atomic<bool> failOpens{false};

    std::vector<File> files() const {
        std::lock_guard lock(mutex_);
        std::vector<File> out;
        for (const auto& f : files_) out.push_back(*f);
        return out;
    }
    // Files whose path contains `part` (for instance "/mic/").
    std::vector<File> files(const QString& part) const {
        std::vector<File> out;
        for (auto& f : files())
            if (f.path.contains(part)) out.push_back(f);
        return out;
    }

private:
    class Sink : public AudioFileSink {
    public:
        Sink(MemoryAudioFiles& owner, std::shared_ptr<File> file) : owner_(owner), file_(std::move(file)) {}
        ~Sink() override { finish(); }
        void write(const float* samples, qint64 frames) override {
            std::lock_guard lock(owner_.mutex_);
            file_->samples.insert(file_->samples.end(), samples, samples + frames);
        }
        void finish() override {
            std::lock_guard lock(owner_.mutex_);
            file_->finished = true;
        }

    private:
        MemoryAudioFiles& owner_;
        std::shared_ptr<File> file_;
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<File>> files_;
};

} // namespace vt::test
