#pragma once

#include <QObject>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace vt {

class ManualInstallView;

// The "수동 설치하기" window around the manual-install guide: titled, closable and
// resizable, as wide as the guide and as high as its content, centred.
class ManualInstallWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title;

    explicit ManualInstallWindowController(QObject* parent = nullptr);
    ~ManualInstallWindowController() override;

    QWidget* window() const { return window_.get(); }
    ManualInstallView* view() const { return view_; }
    // Centres the window, shows it and makes it the key window.
    void show();
    // Brings the open window to the front as the key window.
    void bringToFront();

signals:
    // The window has closed (emitted from its close; an owner that deletes the controller
    // connects queued).
    void closed();
    // The guide's "릴리스 페이지 열기": the release server's page is to open in the browser.
    void openReleasesRequested();

private:
    class Window;
    std::unique_ptr<QWidget> window_;
    ManualInstallView* view_;
};

} // namespace vt
