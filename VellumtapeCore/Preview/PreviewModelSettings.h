#pragma once

#include <QString>
#include <QUrl>

namespace vt {

// Which preview model the app uses and where it comes from: settings of the build.
// The variant's folder (and its model file's base name) is `familyPrefix` + `variant`.
struct PreviewModelSettings {
    QUrl hubURL;          // model hub base, e.g. https://huggingface.co/
    QString repository;   // "owner/name" on the hub
    QString familyPrefix; // "ggml-"
    QString variant;      // "large-v3-turbo"
    qint64 size = 0;      // bytes of the model file
    QByteArray sha256;    // lower-case hex of the model file

    // The build's values; $VELLUMTAPE_MODEL_HUB_URL replaces the hub.
    static PreviewModelSettings build();

    QString folderName() const { return familyPrefix + variant; }
    QString fileName() const { return folderName() + QStringLiteral(".bin"); }
    // <hub>/<repository>/resolve/main/<file>
    QUrl downloadURL() const;
};

} // namespace vt
