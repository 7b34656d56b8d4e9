/*
 * Builds the guide as one fixed-width column and reports its bottom buttons as signals, leaving
 * the action to the owner. Each step comes from shotStep, a heading over an optional picture;
 * commandStep takes a step without a picture and appends the text, command box and copy button to
 * that step's layout. Pictures go through shot, whose cache and resource locator are shared by all
 * instances. Folder paths and command text are worked out during construction and stay as they
 * were then.
 */
#include "Vellumtape/Update/ManualInstallView.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Update/ManualInstallCommand.h"
#include "VellumtapeCore/Update/UpdateInstaller.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace vt {
namespace {

// Hands out a reference to the one stored lookup, so that a test can replace it in place. shot
// calls it without checking, so it must never hold an empty function.
std::function<std::optional<QString>(const QString&)>& locator() {
    static std::function<std::optional<QString>(const QString&)> locate = [](const QString& name) {
        return BundledResource::path(name);
    };
    return locate;
}

// A missing key means the file was not looked up yet; a key with an empty value means it was and
// gave no picture. There is no lock, so use it from one thread.
QHash<QString, std::optional<QImage>>& shots() {
    static QHash<QString, std::optional<QImage>> kept;
    return kept;
}

QColor secondary(const QPalette& palette) { return SecondaryText::color(palette); }

// The number of a step in a filled circle of the accent colour.
class StepNumber : public QWidget {
public:
    // The fixed square size is what makes the ellipse drawn over rect() a circle.
    StepNumber(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(19, 19); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Highlight));
        p.drawEllipse(rect());
        QFont f = font();
        f.setBold(true);
        // The digit is drawn at four fifths of the widget's font size, so 10 pt becomes 8 pt, to
        // leave room inside the circle.
        f.setPointSizeF(f.pointSizeF() * 0.8);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
};

// A screenshot fitted to the width with its aspect kept, centred, inside a thin rounded
// border of the secondary colour.
class ShotPicture : public QWidget {
public:
    ShotPicture(QImage image, QWidget* parent) : QWidget(parent), image_(std::move(image)) {
        // The fixed vertical policy keeps a layout from stretching the picture; its height follows
        // from its width through heightForWidth.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // A 1200 by 800 image at width 430 gives 430 * 800 / 1200 = 286, cut down to whole pixels.
        // An empty image gives 0 instead of dividing by zero.
        return image_.width() > 0 ? int(double(w) * image_.height() / image_.width()) : 0;
    }
    QSize sizeHint() const override {
        // The 40 is the guide's left and right margin of 20 each, which leaves 470 - 40 = 430 for
        // the picture. Change it together with the margins in the constructor.
        const int w = ManualInstallView::guideWidth - 40;
        return {w, heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The widget may not have the image's shape. A 1200 by 800 image in a 430 by 300 widget is
        // drawn at 430 by 286, with 7 pixels free above and below.
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), fitted);
        target.moveCenter(QRectF(rect()).center());
        QPainterPath clip;
        clip.addRoundedRect(target, 5, 5);
        p.setClipPath(clip);
        p.drawImage(target, image_);
        // The clip is only for rounding the image's corners; it is lifted so that it does not trim
        // the border's outline.
        p.setClipping(false);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.25f);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so moving the path in by half a pixel keeps the
        // whole line inside the picture's edge.
        p.drawRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }

private:
    QImage image_;
};

} // namespace

void ManualInstallView::setResourceLocatorForTesting(std::function<std::optional<QString>(const QString&)> locate) {
    locator() = std::move(locate);
    // Pictures and failed lookups kept from the previous locator would otherwise still be
    // returned.
    shots().clear();
}

std::optional<QImage> ManualInstallView::shot(const QString& fileName) {
    auto& kept = shots();
    // An empty result counts as a hit too, so a failed lookup is neither repeated nor logged
    // again.
    if (auto it = kept.constFind(fileName); it != kept.constEnd()) return *it;
    std::optional<QImage> image;
    if (const auto path = locator()(fileName)) {
        QImage read(*path);
        // A file that is found but cannot be decoded leaves the result empty, and the step is then
        // shown without a picture.
        if (!read.isNull()) image = read;
    } else {
        DebugLog::shared().record(QStringLiteral("수동 설치 안내 캡처를 찾지 못했다: ") + fileName);
    }
    kept.insert(fileName, image);
    return image;
}

// Child widgets belong to their Qt parents, so the member pointers only refer to them and are
// never deleted here.
ManualInstallView::ManualInstallView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(guideWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* guide = new QWidget(this);
    auto* steps = new QVBoxLayout(guide);
    steps->setContentsMargins(20, 20, 20, 20);
    steps->setSpacing(20);
    auto* intro = new QLabel(
        QStringLiteral("자동 업데이트가 막혔을 때 직접 받아 설치하는 방법입니다. 사내망에서만 열립니다."), guide);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    QPalette introPalette = intro->palette();
    introPalette.setColor(QPalette::WindowText, secondary(palette()));
    intro->setPalette(introPalette);
    steps->addWidget(intro);
    steps->addWidget(shotStep(1, KoreanParticle::attach(QStringLiteral("gitea"), QStringLiteral("에")) +
                                     QStringLiteral(" 회사 구글 계정으로 로그인합니다"),
                              shot(QString::fromLatin1(signInShotName))));
    steps->addWidget(shotStep(2, QStringLiteral("가장 위에 있는 릴리스에서 ") +
                                     KoreanParticle::attach(QStringLiteral("tar.xz"), KoreanParticle::Pair::object) +
                                     QStringLiteral(" 받습니다"),
                              shot(QString::fromLatin1(downloadShotName))));
    steps->addWidget(commandStep());
    outer->addWidget(guide);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);
    row->addStretch(1);
    closeButton_ = new QPushButton(QStringLiteral("닫기"), buttons);
    openButton_ = new QPushButton(QStringLiteral("릴리스 페이지 열기"), buttons);
    // Qt acts on a default button only inside a QDialog. This view is a plain widget, so the
    // window around it has to turn Return into a click itself.
    openButton_->setDefault(true);
    openButton_->setAutoDefault(true);
    row->addWidget(closeButton_);
    row->addWidget(openButton_);
    outer->addWidget(buttons);

    connect(closeButton_, &QPushButton::clicked, this, &ManualInstallView::closeRequested);
    connect(openButton_, &QPushButton::clicked, this, &ManualInstallView::openReleasesRequested);
}

// Fills command_ and copyButton_ as a side effect, so it is to be called once per view.
QWidget* ManualInstallView::commandStep() {
    using C = ManualInstallCommand;
    // The process path is empty when the app does not run from an installed bin folder;
    // installFolder gets it either way and picks the folder shown and used in the command.
    const QString folder = C::installFolder(UpdateInstaller::installedAppPathOfThisProcess());
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt returns an empty string when it cannot determine the location, and the command needs a
    // real path.
    if (downloads.isEmpty()) downloads = QDir::homePath() + QStringLiteral("/Downloads");
    QWidget* step = shotStep(3, QStringLiteral("받은 ") + KoreanParticle::attach(QStringLiteral("tar.xz"), KoreanParticle::Pair::toward) +
                                    QStringLiteral(" 새로 설치합니다"),
                             std::nullopt);
    // The cast is unchecked and relies on shotStep giving each step a QVBoxLayout. If that layout
    // type changes, this line must change with it.
    auto* layout = static_cast<QVBoxLayout*>(step->layout());
    auto* body = new QLabel(QStringLiteral("앱을 종료하고 터미널에서 아래 명령을 실행합니다. 다운로드 폴더 ") +
                                KoreanParticle::attach(C::shown(downloads), QStringLiteral("에서")) +
                                QStringLiteral(" 가장 최근에 받은 릴리스를 설치 폴더 ") +
                                KoreanParticle::attach(C::shown(folder), QStringLiteral("에")) +
                                QStringLiteral(" 풀고, 있던 폴더는 ") +
                                KoreanParticle::attach(QFileInfo(folder).fileName() + QStringLiteral(".old"),
                                                       KoreanParticle::Pair::toward) +
                                QStringLiteral(" 남긴 뒤 새 앱을 띄웁니다."),
                            step);
    // The text contains folder paths; as plain text, characters such as < or & in them are shown
    // as they are.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);
    // Paths run long: a line wraps anywhere it must, and the box grows to show every line.
    command_ = new QTextEdit(step);
    command_->setReadOnly(true);
    command_->setAcceptRichText(false);
    command_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    command_->setLineWrapMode(QTextEdit::WidgetWidth);
    command_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    command_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    command_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    command_->setFrameShape(QFrame::StyledPanel);
    command_->document()->setDocumentMargin(6);
    command_->setPlainText(C::command(folder, downloads));
    // With both scroll bars off, a box that is too short would hide lines. A document 85.2 high
    // with a frame of 1 gives 86 + 2 = 88. The pointer is captured by value because the lambda
    // runs long after this function has returned.
    const auto fitHeight = [box = command_](const QSizeF& size) {
        box->setFixedHeight(int(std::ceil(size.height())) + 2 * box->frameWidth());
    };
    // Wrapping depends on the final width, which is known only after layout, so the height follows
    // the document's size. Changing the height does not rewrap the text, so this does not loop.
    connect(command_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, command_, fitHeight);
    layout->addWidget(command_);
    copyButton_ = new QPushButton(QStringLiteral("명령 복사"), step);
    copyButton_->setAutoDefault(false);
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        // Line breaks made by wrapping are not part of the plain text, so the copied command keeps
        // only its own.
        QGuiApplication::clipboard()->setText(command_->toPlainText());
        copyButton_->setText(QStringLiteral("복사했습니다"));
    });
    layout->addWidget(copyButton_, 0, Qt::AlignLeft);
    return step;
}

QWidget* ManualInstallView::heading(int number, const QString& title) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(new StepNumber(number, row), 0, Qt::AlignTop);
    auto* label = new QLabel(title, row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // The stretch gives the title all the width beside the number; both are aligned to the top, so
    // the number stays at the first line of a wrapped title.
    layout->addWidget(label, 1, Qt::AlignTop);
    return row;
}

// Without a picture the step is only its heading, and pictures_ does not count it. Callers may add
// more widgets to the returned step's layout.
QWidget* ManualInstallView::shotStep(int number, const QString& title, const std::optional<QImage>& picture) {
    auto* step = new QWidget(this);
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(heading(number, title));
    if (picture) {
        layout->addWidget(new ShotPicture(*picture, step));
        ++pictures_;
    }
    return step;
}

} // namespace vt
