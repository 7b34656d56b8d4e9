#pragma once

#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/TranscriptViewState.h"

#include <QDialog>
#include <QPointer>

class QLineEdit;

namespace vt {

// The sheet in which one speaker is named from a transcript line (while the speaker panel
// is not shown): the draft's proposal and reasoning, attendee chips and a name field.
class RenameSheet : public QDialog {
    Q_OBJECT
public:
    RenameSheet(SessionModel* model, TranscriptViewState* state, QString speakerId, QWidget* parent);
    // Stores the trimmed input (an empty one removes the name) and closes the sheet.
    void commitRename();
    QLineEdit* field() const { return field_; }

private:
    QPointer<SessionModel> model_;
    TranscriptViewState* state_;
    QString speakerId_;
    QLineEdit* field_ = nullptr;
};

} // namespace vt
