#pragma once

#include <QWidget>

namespace vt {

class ConsentCardArt;

// What the Google consent screen will ask: a line of advice and a drawing of that screen
// with the scopes the sign-in asks for.
class ConsentScopesArt : public QWidget {
    Q_OBJECT
public:
    static const QString advice;
    explicit ConsentScopesArt(QWidget* parent = nullptr);
    ConsentCardArt* card() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ConsentCardArt* card_;
};

} // namespace vt
