/*
 * Shows a short text in a small frameless panel that hides itself again. show() builds the panel,
 * label and timer at its first call and reuses them afterwards, changing only the text and place
 * and restarting the timer. The label and timer are children of the panel, so the panel is the one
 * object to delete.
 */
#include "Vellumtape/Shortcuts/HotkeyToast.h"

#include "Platform/StatusItem/ItemPlacement.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>


namespace vt {
namespace {

// A rounded dark panel (the heads-up look) that the label sits on.
class ToastPanel : public QWidget {
public:
    ToastPanel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        // Leaves the corners outside the rounded rectangle see-through, since paintEvent() fills
        // only the inside.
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

QPoint HotkeyToast::position(const std::optional<QRect>& item, const QRect& screen, const QRect& free) {
    // QRect::right() is the last pixel inside, hence the + 1: a free area 1920 wide from x = 0
    // with its top at 32 gives 1919 + 1 - 220 - 16 = 1684 and y = 48.
    if (!item) return {free.right() + 1 - width - 16, free.top() + 16};
    return ItemPlacement::beside(*item, QSize(width, height), screen, free, 8);
}

void HotkeyToast::show(const QString& text, const std::optional<QRect>& item) {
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
        // The panel is also the context object, so the lambda cannot run after it is gone.
        QObject::connect(hide_, &QTimer::timeout, panel_, [p = panel_] { p->hide(); });
    }
    label_->setText(text);
    // The screen is the one under the icon's centre. With neither an icon nor a primary screen the
    // panel is not moved.
    if (QScreen* screen = item ? QGuiApplication::screenAt(item->center()) : QGuiApplication::primaryScreen())
        panel_->move(position(item, screen->geometry(), screen->availableGeometry()));
    else if (item)
        panel_->move(position(item, QRect(), QRect())); // an icon on no screen: beside it all the same
    panel_->show();
    panel_->raise();
    // Starting a running timer begins it anew: a second note 1000 ms after the first hides at 2500
    // ms.
    hide_->start(visibleMs);
}

// Empty before the first show(); after the panel hides it still gives the last text.
QString HotkeyToast::text() const { return label_ ? label_->text() : QString(); }

bool HotkeyToast::isVisible() const { return panel_ && panel_->isVisible(); }

} // namespace vt
