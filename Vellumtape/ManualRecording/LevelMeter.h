#pragma once

#include <QWidget>

namespace vt {

// The five-bar microphone meter of the manual-recording window: bars 5, 7, 9, 11 and 13
// points tall at the bottom, lit in the accent colour from 0.2, 0.4, 0.6, 0.8 and 1.0.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    float level() const { return level_; }
    void setLevel(float level);
    // The whole meter's opacity (1 while recording, 0.3 while paused).
    void setOpacity(double opacity);
    QSize sizeHint() const override { return {76, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float level_ = 0;
    double opacity_ = 1;
};

} // namespace vt
