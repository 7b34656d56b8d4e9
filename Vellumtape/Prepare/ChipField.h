#pragma once

#include "Vellumtape/Prepare/ChipTextField.h"
#include "VellumtapeCore/Prepare/ChipFieldModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vt {

class FlowBox;

// The token input for attendees and keywords: chips in a wrapping box with the draft
// field after them, directory ("Slack:") and recent ("최근:") suggestions, the direct row
// ("직접:") and a keyboard hint. Its rules are ChipFieldModel's; this draws them.
class ChipField : public QWidget, private ChipTextField::Keys {
    Q_OBJECT
public:
    ChipField(const QString& placeholder, QWidget* parent = nullptr);
    ~ChipField() override;

    ChipFieldModel& model() { return *model_; }
    ChipTextField* textField() const { return text_; }
    // Re-reads the model and rebuilds chips and suggestion rows.
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool returnPressed() override;
    bool arrowPressed(int direction) override;
    bool backspaceInEmpty() override;
    QWidget* chipView(const QString& chip);
    QWidget* candidateRow(const QString& label, const QList<DirectoryEntry>& entries, int offset);
    QWidget* rawRow();

    ChipFieldModel* model_;
    QString placeholder_;
    bool focused_ = false;
    ChipTextField* text_;
    FlowBox* box_;
    QVBoxLayout* rows_;
    QLabel* hint_;
    QList<QPointer<QWidget>> rowWidgets_;
};

} // namespace vt
