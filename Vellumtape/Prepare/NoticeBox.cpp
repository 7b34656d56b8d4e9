#include "Vellumtape/Prepare/NoticeBox.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace vt {

namespace {

// The start's notices still up, oldest first.
QList<QPointer<QMessageBox>>& frontNotices() {
    static QList<QPointer<QMessageBox>> notices;
    notices.removeAll(nullptr);
    return notices;
}

void bringForward(QMessageBox* box) {
    box->raise();
    box->activateWindow();
}

// A window of the program that opens while a start's notice is up opens under it, and the
// notice keeps the keyboard: the Return or Escape meant for the notice closes it and never
// reaches the window that came after (a range window would start its transcription).
class FrontKeeper : public QObject {
public:
    static void install() {
        static FrontKeeper* keeper = nullptr;
        if (keeper || !qApp) return;
        keeper = new FrontKeeper(qApp);
        qApp->installEventFilter(keeper);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::WindowActivate) return false;
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow() || qobject_cast<QMessageBox*>(window)) return false;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog) return false;
        if (window->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
        if (event->type() == QEvent::Show) {
            // Its first activation comes after the window manager mapped it.
            if (visibleNotice()) opening_.append(window);
            return false;
        }
        opening_.removeAll(nullptr);
        if (!opening_.contains(window)) return false;
        opening_.removeAll(window);
        if (QMessageBox* last = visibleNotice()) {
            QTimer::singleShot(0, last, [box = QPointer<QMessageBox>(last)] {
                if (box && box->isVisible()) bringForward(box);
            });
        }
        return false;
    }

private:
    using QObject::QObject;

    static QMessageBox* visibleNotice() {
        QMessageBox* last = nullptr;
        for (const QPointer<QMessageBox>& box : frontNotices())
            if (box->isVisible()) last = box;
        return last;
    }

    QList<QPointer<QWidget>> opening_; // shown under a notice, not yet activated
};

} // namespace

QMessageBox* NoticeBox::show(QWidget* near, const QString& title, const QString& text, bool inFront) {
    if (inFront) {
        // The same notice told again while it is up is the one already shown.
        for (const QPointer<QMessageBox>& open : frontNotices())
            if (open->isVisible() && open->text() == title && open->property("vtNoticeText").toString() == text) {
                bringForward(open);
                return open;
            }
    }
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("vellumtape"), title, QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    setPlainInformativeText(*box, text);
    box->setProperty("vtNoticeText", text);
    box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box->setModal(false);
    if (inFront) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->adjustSize();
    const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    const QRect over = near && near->isVisible() ? near->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (!over.isNull()) box->move(over.center() - QPoint(box->width() / 2, box->height() / 2));
    // Over the window it came from, it stays in front of that window (a transient window
    // of it, as the window manager keeps dialogs) without being owned by it: it outlives it.
    const bool overWindow = near && near->isVisible() && near->window()->windowHandle();
    if (overWindow) {
        box->winId();
        box->windowHandle()->setTransientParent(near->window()->windowHandle());
    }
    if (inFront) {
        FrontKeeper::install();
        frontNotices().append(box);
    }
    box->show();
    if (inFront || overWindow) bringForward(box);
    return box;
}

void NoticeBox::showInFront(const Notice& notice) { show(nullptr, notice.title, notice.text, true); }

} // namespace vt
