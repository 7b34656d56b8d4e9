// The range window's segment list over three hours of rewound audio: two streams, 400
// preview lines, ten calendar events, offscreen. Reports the time to lay out the whole list
// and paint one frame (after a group is expanded or folded), to paint after a change of
// the selection (one step of a rail drag), and to scroll by one page. Goal: under 16 ms each.
#include "Vellumtape/Prepare/SegmentListView.h"
#include "tests/support/TimelineFixture.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr double kStart = 1'800'000'000;
constexpr int kSeconds = 3 * 3600;

struct Timeline {
    std::unique_ptr<vt::PrepareModel> model;
    std::unique_ptr<vt::SegmentListView> view;
    QPixmap canvas{688, 520};
    QString group;

    Timeline() {
        const auto fixture = vt::test::TimelineFixture::make(kStart, kSeconds, 400, 10);
        model.reset(fixture.model({kStart + kSeconds - 600, kStart + kSeconds}));
        model->start();
        while (model->loadingLevels() || model->previewLines().isEmpty() || model->events().isEmpty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        view = std::make_unique<vt::SegmentListView>(model.get());
        view->resize(canvas.size());
        view->show();
        QApplication::processEvents();
        for (const auto& r : view->layout().rows())
            if (r.kind == vt::SegmentListLayout::RowKind::groupHeader) {
                group = r.id;
                break;
            }
    }
    void paint() {
        QPainter p(&canvas);
        view->paintContent(p, view->verticalScrollBar()->value(), view->viewport()->height());
    }
};

// Made at the first measure and closed before the application ends: its widget must not
// outlive QApplication.
std::unique_ptr<Timeline>& made() {
    static std::unique_ptr<Timeline> timeline;
    return timeline;
}

Timeline& shared() {
    auto& timeline = made();
    if (!timeline) timeline = std::make_unique<Timeline>();
    return *timeline;
}

void BM_LayOutAndPaintAfterAGroupToggle(benchmark::State& state) {
    Timeline& t = shared();
    for (auto _ : state) {
        t.view->toggleGroup(t.group);
        t.paint();
    }
    state.counters["rows"] = double(t.view->layout().rows().size());
}
BENCHMARK(BM_LayOutAndPaintAfterAGroupToggle)->Unit(benchmark::kMillisecond);

void BM_RebuildFromTheModelAndPaint(benchmark::State& state) {
    Timeline& t = shared();
    for (auto _ : state) {
        t.view->reload();
        t.paint();
    }
}
BENCHMARK(BM_RebuildFromTheModelAndPaint)->Unit(benchmark::kMillisecond);

void BM_PaintAfterARailDragStep(benchmark::State& state) {
    Timeline& t = shared();
    double end = kStart + 600;
    for (auto _ : state) {
        t.model->apply({kStart + 60, end}, false, {});
        end = end > kStart + kSeconds - 60 ? kStart + 600 : end + 60;
        t.paint();
    }
}
BENCHMARK(BM_PaintAfterARailDragStep)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Timeline& t = shared();
    QScrollBar* bar = t.view->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        t.paint();
    }
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The model keeps a preference or two: keep them out of the real home.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    made().reset();
    benchmark::Shutdown();
    return 0;
}
