#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace vt {

// A drawn likeness of the consent screen the browser shows at sign-in: the app's name,
// the account's domain, what comes with the sign-in on one line, a row with a ticked box
// for each scope the user must tick, and the [취소] / [허용] buttons, [허용] marked. It is the
// program's own simple drawing, not a picture of the real page.
class ConsentCardArt : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 360;
    struct Row {
        QString label;
        QString detail;   // a smaller line after the label; may be empty
        bool tick = false; // a box the user ticks (otherwise granted with the sign-in itself)
        bool operator==(const Row&) const = default;
    };
    // The rows for the scopes a sign-in asks for, in their order; a scope without a
    // Korean label shows as written.
    static QList<Row> rows(const QStringList& scopes);

    // Draws the rows of the scopes the sign-in asks for (Config::scopes()).
    explicit ConsentCardArt(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Row> rows_;
};

} // namespace vt
