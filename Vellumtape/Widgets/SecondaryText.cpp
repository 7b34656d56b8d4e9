#include "Widgets/SecondaryText.h"

#include "Widgets/ColorContrast.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cmath>

namespace vt {

namespace {

// Follows the palette a secondary text inherits: its parent's, or the application's.
class SecondaryTextKeeper : public QObject {
public:
    static constexpr const char* name = "vt-secondary-text";

    explicit SecondaryTextKeeper(QWidget* widget) : QObject(widget), widget_(widget) {
        setObjectName(QString::fromLatin1(name));
        widget->installEventFilter(this);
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
        // A colour set on the widget after ours (an accent, a warning) is the widget's own:
        // from then on it is left alone.
        if (applied_.isValid() && widget_->palette().color(QPalette::Active, QPalette::WindowText) != applied_) {
            widget_->removeEventFilter(this);
            deleteLater();
            return;
        }
        const QPalette inherited = widget_->parentWidget() ? widget_->parentWidget()->palette()
                                                           : QApplication::palette(widget_);
        QPalette palette = widget_->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            // The backgrounds are the widget's own (a label may sit on a card of its own).
            QPalette ground = palette;
            ground.setColor(group, QPalette::WindowText, inherited.color(group, QPalette::WindowText));
            const QColor c = SecondaryText::color(ground, group);
            palette.setColor(group, QPalette::WindowText, c);
            palette.setColor(group, QPalette::Text, c);
        }
        applied_ = palette.color(QPalette::Active, QPalette::WindowText);
        // Setting it sends a palette change again, which then finds nothing to change.
        if (palette != widget_->palette() || palette.resolveMask() != widget_->palette().resolveMask())
            widget_->setPalette(palette);
    }

    QWidget* widget_;
    QColor applied_;
};

} // namespace

QColor SecondaryText::mixed(const QColor& text, std::initializer_list<QColor> grounds) {
    if (grounds.size() == 0) return text;
    const QColor base = QColor(grounds.begin()->rgb());
    const QColor ink = ColorContrast::over(text, base);
    // Screens and images hold 8-bit channels: a little to spare over the rounding.
    const double wanted = minimumRatio + 0.05;
    const auto reads = [&](const QColor& c) {
        for (const QColor& g : grounds)
            if (ColorContrast::ratio(c, QColor(g.rgb())) < wanted) return false;
        return true;
    };
    for (int strength = int(std::lround(usualStrength * 255)); strength < 255; ++strength) {
        QColor c = ink;
        c.setAlpha(strength);
        const QColor shown = ColorContrast::over(c, base);
        if (reads(shown)) return shown;
    }
    return ink;
}

QColor SecondaryText::color(const QPalette& palette, QPalette::ColorGroup group) {
    // Painted lists ask at every paint: the last answer is kept.
    struct Asked {
        QRgb text = 0, window = 0, base = 0;
        QColor answer;
    };
    static thread_local Asked last;
    const QColor text = palette.color(group, QPalette::WindowText);
    const QColor window = palette.color(group, QPalette::Window), base = palette.color(group, QPalette::Base);
    if (!last.answer.isValid() || last.text != text.rgba() || last.window != window.rgba() || last.base != base.rgba())
        last = {text.rgba(), window.rgba(), base.rgba(), mixed(text, {window, base})};
    return last.answer;
}

void SecondaryText::apply(QWidget* widget) {
    if (!widget ||
        widget->findChild<QObject*>(QString::fromLatin1(SecondaryTextKeeper::name), Qt::FindDirectChildrenOnly))
        return;
    new SecondaryTextKeeper(widget);
}

} // namespace vt
