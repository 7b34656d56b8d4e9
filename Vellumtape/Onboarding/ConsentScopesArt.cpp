#include "Onboarding/ConsentScopesArt.h"

#include "Logging/DebugLog.h"
#include "Onboarding/OnboardingStyle.h"
#include "Stores/StorageHelpers.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vt {

const QString ConsentScopesArt::advice = QStringLiteral("다음 화면은 앱 이름이 quarnix로 뜹니다 — [허용]을 누르세요");

const QImage& ConsentScopesArt::shot() {
    static const QImage image = [] {
        const auto path = BundledResource::path(QStringLiteral("consent-scopes.png"));
        if (!path) {
            DebugLog::shared().record(QStringLiteral("동의 안내 캡처를 찾지 못했다 — 리소스 번들이 앱에 안 들어갔다"));
            return QImage();
        }
        return QImage(*path);
    }();
    return image;
}

namespace {
// The capture, scaled to fit at most 300 wide, with a thin rounded edge.
class ShotView : public QWidget {
public:
    explicit ShotView(QWidget* parent) : QWidget(parent) {
        const QImage& image = ConsentScopesArt::shot();
        const QSize size = image.size().scaled(QSize(300, 300 * image.height() / std::max(1, image.width())),
                                               Qt::KeepAspectRatio);
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 5, 5);
        p.setClipPath(clip);
        p.drawImage(rect(), ConsentScopesArt::shot());
        p.setClipping(false);
        p.setPen(QPen(OnboardingStyle::secondary(0.2), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};
} // namespace

ConsentScopesArt::ConsentScopesArt(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    QLabel* line = OnboardingStyle::secondaryText(advice, 0.85, this);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    if (!shot().isNull()) column->addWidget(new ShotView(this), 0, Qt::AlignHCenter);
}

void ConsentScopesArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(OnboardingStyle::secondary(0.07));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace vt
