#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vt {

// The state of the open settings window. Values are read once when the window opens; the
// owner afterwards pushes only the e-mail, the recording mode, the archive figures, the
// archive location and a move's progress. Assigning a switch emits its signal (also when
// the value did not change); the recording mode only on a real change. Main thread only.
class SettingsModel : public QObject {
    Q_OBJECT
public:
    struct Values {
        std::optional<QString> email;
        bool autoInstall = true;
        RecordingMode recordingMode = RecordingMode::always;
        bool launchAtLogin = false;
        bool usageStats = true;
        int retentionDays = 0;
        std::optional<QString> archiveLocation;
        QStringList earlierLocations; // roots whose archive was left where it was
        QString version;
    };
    using Relocation = std::pair<int, int>; // done, total

    // The values given here emit nothing.
    explicit SettingsModel(Values values, QObject* parent = nullptr);

    const std::optional<QString>& email() const { return v_.email; }
    void setEmail(const std::optional<QString>& email);
    bool autoInstall() const { return v_.autoInstall; }
    void setAutoInstall(bool on);
    RecordingMode recordingMode() const { return v_.recordingMode; }
    void setRecordingMode(RecordingMode mode);
    // The mode was changed elsewhere: the window shows it, nothing is called back.
    void showRecordingMode(RecordingMode mode);
    // The stored settings changed elsewhere (the settings file edited by hand): the window
    // shows them, nothing is called back. Takes the stored fields of `stored`: the update,
    // recording mode, usage statistics, retention and archive folders.
    void showStored(const Values& stored);
    bool launchAtLogin() const { return v_.launchAtLogin; }
    void setLaunchAtLogin(bool on);
    bool usageStats() const { return v_.usageStats; }
    void setUsageStats(bool on);
    int retentionDays() const { return v_.retentionDays; }
    void setRetentionDays(int days);
    const std::optional<QString>& archiveLocation() const { return v_.archiveLocation; }
    void setArchiveLocation(const std::optional<QString>& root);
    const QStringList& earlierLocations() const { return v_.earlierLocations; }
    void setEarlierLocations(const QStringList& roots);
    ArchiveStore::Usage usage() const { return usage_; }
    void setUsage(const ArchiveStore::Usage& usage);
    qint64 bytesPerDay() const { return bytesPerDay_; }
    void setBytesPerDay(qint64 bytes);
    const std::optional<Relocation>& relocation() const { return relocation_; }
    void setRelocation(const std::optional<Relocation>& progress);
    const QString& version() const { return v_.version; }

    // The text of one retention choice: "보관 안 함", "7일" or "7일 (약 1.2 GB)".
    QString label(int days) const;
    // The archive size row: the move's progress, "없음" or "1.2 GB · 3일치".
    QString sizeText() const;
    // The size row is the secondary "없음".
    bool sizeIsEmpty() const { return !relocation_ && usage_.bytes < 1; }
    // The location row: the chosen root, or "기본 위치".
    QString locationText() const;

    // Sizes as the settings write them: bytes below 1 KB, then KB, MB, GB, TB (1000-based).
    static QString fileSizeText(qint64 bytes);

signals:
    void changed();
    // After `changed`, each time its value is assigned (the recording mode only on a real
    // change).
    void autoInstallChanged(bool on);
    void recordingModeChanged(RecordingMode mode);
    void launchAtLoginChanged(bool on);
    void usageStatsChanged(bool on);
    void retentionChanged(int days);
    // The window's buttons.
    void changeLocationRequested();
    void emptyArchiveRequested();
    void signOutRequested();
    void showGuideRequested();
    void openStorageRequested();
    void saveDebugLogRequested();

private:
    Values v_;
    ArchiveStore::Usage usage_;
    qint64 bytesPerDay_ = 0;
    std::optional<Relocation> relocation_;
};

} // namespace vt
