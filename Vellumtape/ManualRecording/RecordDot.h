#pragma once

#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "Vellumtape/ManualRecording/ManualRecordViewInternal.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace vt {

// Two red circles: a ring that pulses while recording and the state's dot.
class RecordDot : public QWidget {
public:
    using Phase = ManualRecordModel::Phase;
    explicit RecordDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 40); }
    void setPhase(Phase phase) {
        if (phase == phase_ && started_) return;
        phase_ = phase;
        if (!started_) {
            started_ = true;
            pulse_ = new QVariantAnimation(this);
            pulse_->setStartValue(0.9);
            pulse_->setEndValue(1.15);
            pulse_->setEasingCurve(QEasingCurve::InOutSine);
            if (phase == Phase::recording) {
                // Shown first while recording: the ring swings forever.
                pulse_->setDuration(900);
                pulse_->setLoopCount(-1);
                connect(pulse_, &QVariantAnimation::currentLoopChanged, this, [this](int loop) {
                    pulse_->setDirection(loop % 2 ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
                });
            } else {
                pulse_->setDuration(250);
            }
            connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                scale_ = v.toDouble();
                update();
            });
            pulse_->start();
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = rect().center() + QPointF(0.5, 0.5);
        QColor ring = recordRed;
        ring.setAlphaF(phase_ == Phase::recording ? 0.18f : 0.0f);
        p.setPen(Qt::NoPen);
        p.setBrush(ring);
        const double r = 20 * scale_;
        p.drawEllipse(c, r, r);
        QColor dot;
        switch (phase_) {
        case Phase::recording: dot = recordRed; break;
        case Phase::paused: dot = warnOrange; break;
        case Phase::stopped: dot = tone(this, 0.55); break;
        default: dot = tone(this, 0.55 * 0.3); break;
        }
        p.setBrush(dot);
        p.drawEllipse(c, 8, 8);
    }

private:
    Phase phase_ = Phase::idle;
    bool started_ = false;
    double scale_ = 0.9;
    QVariantAnimation* pulse_ = nullptr;
};

} // namespace vt
