#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
class QPushButton;

namespace vt {

// The guide for installing a release by hand: three numbered steps (two with a screenshot
// of the release server, the last with the folder and the command that installs the
// archive), "닫기" and "릴리스 페이지 열기" (the default button).
class ManualInstallView : public QWidget {
    Q_OBJECT
public:
    static constexpr int guideWidth = 470;
    static constexpr const char* signInShotName = "manual-install-signin.png";
    static constexpr const char* downloadShotName = "manual-install-download.png";

    explicit ManualInstallView(QWidget* parent = nullptr);

    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* openButton() const { return openButton_; }
    // How many steps show a picture.
    int pictureCount() const { return pictures_; }
    // The command, wrapped anywhere a line is too long and as tall as its lines.
    QTextEdit* commandBox() const { return command_; }
    QPushButton* copyButton() const { return copyButton_; }

    // A screenshot resource, looked up once per run and kept, found or not; a missing file
    // is logged once.
    static std::optional<QImage> shot(const QString& fileName);
    // Where a resource file is (replaced in tests); resets the kept screenshots.
    static void setResourceLocatorForTesting(std::function<std::optional<QString>(const QString&)> locate);

signals:
    // "릴리스 페이지 열기".
    void openReleasesRequested();
    // "닫기".
    void closeRequested();

private:
    QWidget* shotStep(int number, const QString& title, const std::optional<QImage>& picture);
    QWidget* heading(int number, const QString& title);

    QWidget* commandStep();

    QPushButton* closeButton_ = nullptr;
    QTextEdit* command_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    int pictures_ = 0;
};

} // namespace vt
