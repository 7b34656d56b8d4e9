#pragma once

#include <QImage>
#include <QWidget>

namespace vt {

// What the Google consent screen will ask: a line of advice and, when the application
// carries it, a capture of that screen.
class ConsentScopesArt : public QWidget {
    Q_OBJECT
public:
    static const QString advice;
    explicit ConsentScopesArt(QWidget* parent = nullptr);
    // The capture, read once per process ("consent-scopes.png"); null when missing.
    static const QImage& shot();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vt
