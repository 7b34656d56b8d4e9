#include "Vellumtape/Widgets/RoleText.h"

#include "Vellumtape/Widgets/ColorContrast.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace vt {

namespace {

constexpr const char* keeperName = "vt-role-text";

// Follows the palette a text of a role inherits: its parent's, or the application's.
class RoleTextKeeper : public QObject {
public:
    RoleTextKeeper(QWidget* widget, RoleColor::Role role, const QColor& fill)
        : QObject(widget), widget_(widget), role_(role), fill_(fill) {
        setObjectName(QString::fromLatin1(keeperName));
        widget->installEventFilter(this);
        refresh();
    }

    void retarget(RoleColor::Role role, const QColor& fill) {
        role_ = role;
        fill_ = fill;
        applied_ = QColor();
        refresh();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_) switch (event->type()) {
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::ParentChange:
            case QEvent::StyleChange: refresh(); break;
            default: break;
            }
        return false;
    }

private:
    void refresh() {
        // A colour set on the widget after ours (an accent) is the widget's own: from then
        // on it is left alone.
        if (applied_.isValid() && widget_->palette().color(QPalette::Active, QPalette::WindowText) != applied_) {
            widget_->removeEventFilter(this);
            setObjectName(QString());
            deleteLater();
            return;
        }
        const QPalette inherited = widget_->parentWidget() ? widget_->parentWidget()->palette()
                                                           : QApplication::palette(widget_);
        QPalette palette = widget_->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // The backgrounds are the widget's own (a label may sit on a card of its own),
            // the text colour the one it inherits.
            QPalette ground = palette;
            ground.setColor(group, QPalette::Window, shownWindow(group));
            ground.setColor(group, QPalette::WindowText, inherited.color(group, QPalette::WindowText));
            ground.setColor(group, QPalette::Highlight, inherited.color(group, QPalette::Highlight));
            const QColor c = RoleColor::on(role_, ground, fill_, group);
            for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                palette.setColor(group, r, c);
        }
        // A label is no control that could be disabled: the text under a disabled row says
        // why it is so, and must read as well as anywhere else.
        if (qobject_cast<QLabel*>(widget_) || widget_->property(RoleText::explainsProperty).toBool())
            for (const QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                palette.setColor(QPalette::Disabled, r, palette.color(QPalette::Active, r));
        applied_ = palette.color(QPalette::Active, QPalette::WindowText);
        // Setting it sends a palette change again, which then finds nothing to change.
        if (palette != widget_->palette() || palette.resolveMask() != widget_->palette().resolveMask())
            widget_->setPalette(palette);
    }

    // The widget's window colour as it shows: a translucent one (a tinted banner) laid over
    // the nearest opaque one behind it.
    QColor shownWindow(QPalette::ColorGroup group) const {
        const QColor own = widget_->palette().color(group, QPalette::Window);
        if (own.alpha() == 255) return own;
        for (const QWidget* w = widget_->parentWidget(); w; w = w->parentWidget())
            if (const QColor behind = w->palette().color(group, QPalette::Window); behind.alpha() == 255)
                return ColorContrast::over(own, behind);
        return ColorContrast::over(own, QApplication::palette().color(group, QPalette::Window));
    }

    QWidget* widget_;
    RoleColor::Role role_;
    QColor fill_;
    QColor applied_;
};

} // namespace

void RoleText::apply(QWidget* widget, RoleColor::Role role) { applyOn(widget, role, Qt::transparent); }

void RoleText::applyOn(QWidget* widget, RoleColor::Role role, const QColor& fill) {
    if (!widget) return;
    if (QObject* kept = widget->findChild<QObject*>(QString::fromLatin1(keeperName), Qt::FindDirectChildrenOnly)) {
        static_cast<RoleTextKeeper*>(kept)->retarget(role, fill);
        return;
    }
    new RoleTextKeeper(widget, role, fill);
}

} // namespace vt
