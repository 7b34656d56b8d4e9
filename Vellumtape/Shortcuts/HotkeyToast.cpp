#include "Shortcuts/HotkeyToast.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace vt {
namespace {

// A rounded dark panel (the heads-up look) that the label sits on.
class ToastPanel : public QWidget {
public:
    ToastPanel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(HotkeyToast::width, HotkeyToast::height);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30, 225));
        p.drawRoundedRect(rect(), 10, 10);
    }
};

} // namespace

HotkeyToast::HotkeyToast() = default;

HotkeyToast::~HotkeyToast() { delete panel_; }

QPoint HotkeyToast::position(const std::optional<QRect>& below, const QRect& area) {
    if (!below) return {area.right() + 1 - width - 16, area.top() + 16};
    int x = below->center().x() + 1 - width / 2;
    // An item at the edge of the screen (the standalone item sits in the corner) would
    // push half the note off it: it stays whole on the screen.
    if (area.isValid()) x = std::clamp(x, area.left(), area.right() + 1 - width);
    return {x, below->bottom() + 1 + 8};
}

void HotkeyToast::show(const QString& text, const std::optional<QRect>& below) {
    if (!panel_) {
        panel_ = new ToastPanel();
        label_ = new QLabel(panel_);
        label_->setTextFormat(Qt::PlainText);
        label_->setAlignment(Qt::AlignCenter);
        QFont font = label_->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        label_->setFont(font);
        label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        label_->setGeometry(12, 0, width - 24, height);
        hide_ = new QTimer(panel_);
        hide_->setSingleShot(true);
        QObject::connect(hide_, &QTimer::timeout, panel_, [p = panel_] { p->hide(); });
    }
    label_->setText(text);
    if (below) {
        QScreen* screen = QGuiApplication::screenAt(below->center());
        panel_->move(position(below, screen ? screen->geometry() : QRect()));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        panel_->move(position(std::nullopt, screen->availableGeometry()));
    }
    panel_->show();
    panel_->raise();
    hide_->start(visibleMs);
}

QString HotkeyToast::text() const { return label_ ? label_->text() : QString(); }

bool HotkeyToast::isVisible() const { return panel_ && panel_->isVisible(); }

} // namespace vt
