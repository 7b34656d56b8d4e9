#pragma once

#include "VellumtapeCore/Accounts/CredentialBackend.h"

#include <QMap>

namespace vt {

// The development build's credential store: one JSON object of string values in
// …/vellumtape/dev-credentials.json. Every operation loads, changes and saves the whole
// file; an unreadable or malformed file counts as empty. The file is created with mode
// 0600 before a byte is written and replaced atomically; its folder is kept at 0700.
class DevCredentialFile : public CredentialBackend {
public:
    // Empty path: the default location under the application's data folder.
    explicit DevCredentialFile(QString path = {});

    QString path() const;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    QMap<QString, QString> load() const;
    // True when the file now holds the map.
    bool save(const QMap<QString, QString>& map) const;

private:
    QString path_;
};

} // namespace vt
