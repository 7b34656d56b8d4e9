#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vt {

class CalendarReauthModel;

// The content of the calendar re-consent window: what happened, the three steps with the
// two boxes of Google's consent screen, the status of the attempt and the two buttons.
class CalendarReauthView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 480;

    explicit CalendarReauthView(CalendarReauthModel* model, QWidget* parent = nullptr);

    QPushButton* mainButton() const { return mainButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    // The status line's text (empty when none is shown).
    QString statusText() const;

signals:
    void closeRequested();

private:
    void refresh();

    CalendarReauthModel* model_;
    QPushButton* mainButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* symbol_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

} // namespace vt
