#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace vt {

// A web address the user opens by hand: shown whole as plain, selectable text, with a
// button that copies it to the clipboard.
class AddressToCopy : public QWidget {
    Q_OBJECT
public:
    explicit AddressToCopy(QWidget* parent = nullptr);

    void setAddress(const QString& address);
    QString address() const;
    QPlainTextEdit* field() const { return field_; }
    QPushButton* copyButton() const { return copy_; }

private:
    QPlainTextEdit* field_;
    QPushButton* copy_;
};

} // namespace vt
