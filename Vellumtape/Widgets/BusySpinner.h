#pragma once

#include <QTimer>
#include <QWidget>

namespace vt {

// The small turning spinner of work whose share done is unknown (cutting a range, a
// transcript on its way, a reply being written): twelve spokes whose brightness goes round
// while it is shown. A filled bar would read as finished.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size = 16, QWidget* parent = nullptr);

    bool turning() const { return timer_.isActive(); }
    int step() const { return step_; }
    // The next twelfth of a turn (the timer's tick).
    void advance();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

} // namespace vt
