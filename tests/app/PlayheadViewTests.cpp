#include "Vellumtape/Prepare/PlaybackButton.h"
#include "Vellumtape/Prepare/RowPlayhead.h"
#include "Vellumtape/Prepare/StripPlayhead.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vt;

namespace {
// A waveform strip of 600 px over 1000…1600 s, with three list rows of 40 s each.
struct Preview : QWidget {
    PlaybackClock clock;
    int toggles = 0;
    PlaybackButton* button;
    QWidget* strip;
    StripPlayhead* stripHead;
    std::vector<RowPlayhead*> rows;

    Preview() {
        resize(640, 260);
        auto* layout = new QVBoxLayout(this);
        button = new PlaybackButton(&clock);
        QObject::connect(button, &PlaybackButton::clicked, this, [this] { ++toggles; });
        layout->addWidget(button, 0, Qt::AlignLeft);
        strip = new QWidget;
        strip->setFixedSize(600, 60);
        strip->setAutoFillBackground(true);
        strip->setPalette(QPalette(QColor(230, 236, 242)));
        layout->addWidget(strip);
        stripHead = new StripPlayhead(&clock, {1000, 1600}, strip);
        stripHead->setGeometry(0, 0, 600, 60);
        for (int i = 0; i < 3; ++i) {
            auto* row = new QLabel(QStringLiteral("  구간 %1").arg(i + 1));
            row->setFixedSize(600, 40);
            row->setAutoFillBackground(true);
            row->setPalette(QPalette(QColor(248, 248, 248)));
            layout->addWidget(row);
            const TimeRange r{1000.0 + 40 * i, 1040.0 + 40 * i};
            auto* head = new RowPlayhead(&clock, r, row);
            head->setGeometry(0, 0, 600, 40);
            rows.push_back(head);
        }
    }
};

bool hasRedColumn(const QImage& img, int x) {
    for (int dx = -1; dx <= 1; ++dx) {
        const QColor c = img.pixelColor(x + dx, img.height() / 2);
        if (c.red() > 200 && c.green() < 120) return true;
    }
    return false;
}
} // namespace

TEST(PlayheadViews, FollowTheClock) {
    Preview view;
    view.show();
    // A fresh clock: "재생", no lines.
    EXPECT_EQ(view.button->text(), QStringLiteral("재생"));
    EXPECT_FALSE(view.stripHead->time());
    for (auto* r : view.rows) EXPECT_FALSE(r->progress());

    // The owner marks playing: the button turns at once, before any tick.
    view.clock.setIsPlaying(true);
    EXPECT_EQ(view.button->text(), QStringLiteral("정지"));
    view.clock.setPlayhead(1050);
    EXPECT_EQ(view.stripHead->time(), 1050);
    EXPECT_FALSE(view.rows[0]->progress());
    EXPECT_DOUBLE_EQ(*view.rows[1]->progress(), 0.25);
    EXPECT_FALSE(view.rows[2]->progress());
    EXPECT_TRUE(hasRedColumn(view.strip->grab().toImage(), 50));
    if (const QByteArray dir = qgetenv("VT_SCREENSHOT_DIR"); !dir.isEmpty())
        view.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("playheads.png"));

    // Exactly at a row's upper bound: that row still draws (bounds included), as does the next.
    view.clock.setPlayhead(1080);
    EXPECT_DOUBLE_EQ(*view.rows[1]->progress(), 1.0);
    EXPECT_DOUBLE_EQ(*view.rows[2]->progress(), 0.0);

    // Not playing with a playhead: the strip keeps its line, the rows drop theirs.
    view.clock.setIsPlaying(false);
    EXPECT_EQ(view.button->text(), QStringLiteral("재생"));
    EXPECT_EQ(view.stripHead->time(), 1080);
    for (auto* r : view.rows) EXPECT_FALSE(r->progress());

    // Outside the visible span: no strip line.
    view.clock.setPlayhead(1700);
    EXPECT_FALSE(view.stripHead->time());
    EXPECT_FALSE(hasRedColumn(view.strip->grab().toImage(), 50));

    // Pressing tells the owner; the label waits for the owner.
    QTest::mouseClick(view.button, Qt::LeftButton);
    EXPECT_EQ(view.toggles, 1);
    EXPECT_EQ(view.button->text(), QStringLiteral("재생"));
    // The lines let pointer events through to what lies below.
    EXPECT_TRUE(view.stripHead->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(view.rows[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
}
