#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace vt {

// The user's preferences (the defaults database of the original platform), kept by
// QSettings in a JSON file, ~/.config/vellumtape/vellumtape.json, so that a value keeps
// its type: a Bool stored as the string "true" does not read as a Bool.
// Keys are the dotted names the program uses ("recording.mode", "stats.enabled").
// Thread-safe; `changed` is emitted (on the writer's thread) after every write.
class Preferences : public QObject {
    Q_OBJECT
public:
    static Preferences& shared();

    // Reopens the backing file (tests call this after pointing XDG_CONFIG_HOME elsewhere).
    void reload();
    QString filePath() const;

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;

    // Type-strict reads: nullopt when absent or stored with another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const; // whole JSON numbers only
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QVariantList> listValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;

    // Reads with the usual fallbacks: absent or other type gives the fallback.
    bool boolOr(const QString& key, bool fallback) const { return boolValue(key).value_or(fallback); }
    QString stringOr(const QString& key, const QString& fallback = {}) const {
        return stringValue(key).value_or(fallback);
    }

    // A file that does not read as preferences (a hand edit cut short) reads as none, but
    // its bytes are first kept beside it, in "vellumtape-unreadable-<when>.json", and
    // logged. The copy made and not yet told of (once: the same bytes found again at a
    // later start make no second copy); taking it clears it.
    std::optional<QString> takeUnreadableCopy();

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

signals:
    void changed(const QString& key);
    // A copy of unreadable bytes was kept while the program ran (takeUnreadableCopy).
    void unreadableCopyKept();

private:
    Preferences();
    void tellUnreadableCopy();
    ~Preferences() override;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

} // namespace vt
