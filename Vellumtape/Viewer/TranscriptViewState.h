#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

// The interaction state of one transcript view: line selection, the rename sheet and the
// speaker panel. It lives as long as the window and is never stored.
struct TranscriptViewState {
    bool copiedAll = false;
    bool copiedError = false;
    std::optional<QString> renameTarget; // speaker id of the open rename sheet
    QString nameInput;
    bool selecting = false;
    QSet<QUuid> checked;
    std::optional<qsizetype> anchor;
    std::optional<qsizetype> dragOrigin;
    QSet<QUuid> dragBase;
    std::optional<QString> panelSpeaker;
    bool panelClosed = false;
    QString panelInput;
};

} // namespace vt
