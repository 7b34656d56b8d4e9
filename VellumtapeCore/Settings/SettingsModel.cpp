/*
 * Keeps the values, archive figures and relocation progress behind the settings window and turns
 * them into the texts of its rows. Each setter stores first and then emits `changed`, so a slot
 * connected to it reads the new state. A few setters add a signal of their own after that, which
 * is how a choice made in the window reaches the owner. The `show...` methods take outside changes
 * in the other direction and emit `changed` alone, and only when something differs.
 */
#include "VellumtapeCore/Settings/SettingsModel.h"

#include "VellumtapeCore/Stores/ArchiveSettings.h"

namespace vt {

SettingsModel::SettingsModel(Values values, QObject* parent) : QObject(parent), v_(std::move(values)) {}

void SettingsModel::setEmail(const std::optional<QString>& email) {
    v_.email = email;
    emit changed();
}

void SettingsModel::setAutoInstall(bool on) {
    v_.autoInstall = on;
    emit changed();
    emit autoInstallChanged(on);
}

void SettingsModel::setRecordingMode(RecordingMode mode) {
    // Read before the assignment, since afterwards the two modes could no longer be compared.
    const RecordingMode old = v_.recordingMode;
    v_.recordingMode = mode;
    emit changed();
    if (mode != old) emit recordingModeChanged(mode);
}

void SettingsModel::showRecordingMode(RecordingMode mode) {
    if (mode == v_.recordingMode) return;
    v_.recordingMode = mode;
    emit changed();
}

// Starts from a copy of the current values, so the e-mail, launch at login and the version keep
// what the window shows, whatever `stored` holds for them. However many fields differ, one
// `changed` is emitted.
void SettingsModel::showStored(const Values& stored) {
    Values shown = v_;
    shown.autoInstall = stored.autoInstall;
    shown.recordingMode = stored.recordingMode;
    shown.usageStats = stored.usageStats;
    shown.retentionDays = stored.retentionDays;
    shown.archiveLocation = stored.archiveLocation;
    shown.earlierLocations = stored.earlierLocations;
    if (shown.autoInstall == v_.autoInstall && shown.recordingMode == v_.recordingMode
        && shown.usageStats == v_.usageStats && shown.retentionDays == v_.retentionDays
        && shown.archiveLocation == v_.archiveLocation && shown.earlierLocations == v_.earlierLocations)
        return;
    v_ = std::move(shown);
    emit changed();
}

void SettingsModel::setLaunchAtLogin(bool on) {
    v_.launchAtLogin = on;
    emit changed();
    emit launchAtLoginChanged(on);
}

void SettingsModel::setUsageStats(bool on) {
    v_.usageStats = on;
    emit changed();
    emit usageStatsChanged(on);
}

void SettingsModel::setRetentionDays(int days) {
    v_.retentionDays = days;
    emit changed();
    emit retentionChanged(days);
}

void SettingsModel::setArchiveLocation(const std::optional<QString>& root) {
    v_.archiveLocation = root;
    emit changed();
}

void SettingsModel::setEarlierLocations(const QStringList& roots) {
    v_.earlierLocations = roots;
    emit changed();
}

void SettingsModel::setUsage(const ArchiveStore::Usage& usage) {
    usage_ = usage;
    emit changed();
}

void SettingsModel::setBytesPerDay(qint64 bytes) {
    bytesPerDay_ = bytes;
    emit changed();
}

void SettingsModel::setRelocation(const std::optional<Relocation>& progress) {
    relocation_ = progress;
    emit changed();
}

QString SettingsModel::label(int days) const {
    if (days < 1) return QStringLiteral("보관 안 함");
    const qint64 estimate = ArchiveSettings::estimatedBytes(days, bytesPerDay_);
    if (estimate < 1) return QStringLiteral("%1일").arg(days);
    return QStringLiteral("%1일 (약 %2)").arg(days).arg(fileSizeText(estimate));
}

QString SettingsModel::sizeText() const {
    // A running move wins over the size, even when the archive is empty; `sizeIsEmpty` follows the
    // same order.
    if (relocation_) return QStringLiteral("옮기는 중 %1/%2").arg(relocation_->first).arg(relocation_->second);
    if (usage_.bytes < 1) return QStringLiteral("없음");
    return fileSizeText(usage_.bytes) + QStringLiteral(" · %1일치").arg(usage_.days);
}

QString SettingsModel::locationText() const {
    return v_.archiveLocation ? *v_.archiveLocation : QStringLiteral("기본 위치");
}

QString SettingsModel::fileSizeText(qint64 bytes) {
    if (bytes < 1000) return QStringLiteral("%1바이트").arg(bytes);
    static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // 999.95 MB would print as 1000.0 with one decimal, so it goes up a unit: 999,950,000 bytes
    // give 0.99995 GB, shown as "1 GB". The limit of 4 keeps the index on the last unit, PB.
    while (value >= 999.95 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // KB whole, MB one decimal, larger units two (as file sizes are usually written).
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = QString::number(value, 'f', decimals);
    // Only fractions lose their zeros: 1.20 becomes 1.2 and 3.00 becomes 3. Without the check a
    // whole "100" KB would shrink to "1".
    if (decimals > 0) {
        while (number.endsWith(u'0')) number.chop(1);
        if (number.endsWith(u'.')) number.chop(1);
    }
    return number + u' ' + QString::fromLatin1(units[unit]);
}

} // namespace vt
