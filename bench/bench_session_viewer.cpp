// The session window over a long meeting, offscreen: three hours of 3,000 lines and six
// hours of 10,000 lines, six speakers. Reports the time to open the window and paint it,
// to lay out and paint one frame of the whole window after a change to the transcript (a
// name given), to repaint while the playhead moves, to scroll the transcript by one page,
// and to jump with the scroll bar to a part of the transcript not shown before. Goal:
// every frame under 8 ms, the first open under 250 ms.
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/SessionWindowController.h"
#include "Vellumtape/Viewer/TranscriptListView.h"
#include "Vellumtape/Viewer/TranscriptView.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

constexpr int kSpeakers = 6;

// A meeting of the given lines: 3,000 lines last three hours, 10,000 six.
double durationOf(int lines) { return lines > 3000 ? 6 * 3600 : 3 * 3600; }

QList<vt::Utterance> meeting(int lines) {
    static const QStringList texts{
        QStringLiteral("네, 그 부분은 제가 확인해 보겠습니다."),
        QStringLiteral("지난주에 말씀드린 일정대로라면 다음 달 초에는 출시가 가능할 것 같습니다. 다만 QA 쪽 인력이 부족해서 "
                       "조금 밀릴 수도 있습니다."),
        QStringLiteral("좋습니다."),
        QStringLiteral("고객사에서 들어온 요청 중에 우선순위가 높은 것부터 정리해서 공유드리겠습니다. 특히 토르벨 연동 건은 "
                       "이번 분기 안에 끝내야 하고, 핀다로 쪽은 다음 분기로 넘겨도 될 것 같습니다."),
    };
    QList<vt::Utterance> out;
    const double step = durationOf(lines) / lines;
    for (int i = 0; i < lines; ++i)
        out.append({QUuid::createUuid(), QStringLiteral("speaker_%1").arg((i * 5 + i / 7) % kSpeakers), i * step,
                    i * step + step * 0.9, texts[(i * 3 + i / 5) % texts.size()]});
    return out;
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<vt::SessionWindowController> controller;
    QPixmap canvas{740, 640};

    double duration;

    explicit Window(int lines) : duration(durationOf(lines)) {
        auto* model = new vt::SessionModel(dir.path(), dir.filePath("none.m4a"),
                                           QDateTime::currentDateTime().addSecs(-qint64(duration)),
                                           QDateTime::currentDateTime(), false, duration);
        model->setAttendees({"홍길동", "김영희", "박철수", "이민수", "최지우", "정하늘"});
        model->setUtterances(meeting(lines));
        model->setPhase(vt::SessionModel::Phase::makeReady());
        static vt::GoogleAuth account;
        static const vt::FfmpegAudioDecoder decoding;
        static const vt::FfmpegAudioMedia media(decoding);
        controller = std::make_unique<vt::SessionWindowController>(
            model, vt::AppServices{vt::Preferences::shared(), account, media, decoding, {}});
        controller->window()->resize(1000, 700);
        controller->window()->show();
        QApplication::processEvents();
        canvas = QPixmap(controller->window()->size());
    }
    // One frame: what the event loop does before it paints (widgets replaced by the last
    // change are deleted, layouts asked for are laid out), then the paint of the whole window.
    void paint() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        controller->window()->render(&canvas);
    }
    vt::TranscriptListView* list() const { return controller->view()->list(); }
};

// One open window per line count, shared by the frame measures; closed before the
// application ends.
std::map<int, std::unique_ptr<Window>>& openWindows() {
    static std::map<int, std::unique_ptr<Window>> windows;
    return windows;
}

Window& shared(int lines) {
    auto& window = openWindows()[lines];
    if (!window) window = std::make_unique<Window>(lines);
    return *window;
}

// The window as it was measured, for a look: VT_VIEWER_SHOT=folder writes one picture per
// line count, scrolled to the middle of the transcript and playing there.
void writeShot(int lines) {
    const QString folder = qEnvironmentVariable("VT_VIEWER_SHOT");
    if (folder.isEmpty()) return;
    Window& w = shared(lines);
    QScrollBar* bar = w.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    w.controller->model()->scrub(w.duration / 2);
    w.paint();
    w.canvas.save(QStringLiteral("%1/session-viewer-%2.png").arg(folder).arg(lines));
}

void BM_FirstOpen(benchmark::State& state) {
    for (auto _ : state) {
        Window window(int(state.range(0)));
        window.paint();
    }
}
BENCHMARK(BM_FirstOpen)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void renameInTurn(benchmark::State& state, const QStringList& names) {
    Window& w = shared(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        w.controller->model()->setSpeakerName(QStringLiteral("speaker_2"), names[n++ % names.size()]);
        w.paint();
    }
}

// Names of one width ("이름0" … "이름3"): the text column of the speaker's lines stays.
void BM_LayOutAndPaintAfterANameChange(benchmark::State& state) {
    renameInTurn(state, {QStringLiteral("이름0"), QStringLiteral("이름1"), QStringLiteral("이름2"), QStringLiteral("이름3")});
}
BENCHMARK(BM_LayOutAndPaintAfterANameChange)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Names of different widths: each moves the text column of the speaker's lines, and its
// wrapped lines that break differently are measured again.
void BM_LayOutAndPaintAfterANameOfAnotherWidth(benchmark::State& state) {
    renameInTurn(state, {QStringLiteral("이름"), QStringLiteral("김영희 팀장"), QStringLiteral("박"),
                         QStringLiteral("최지우 책임연구원")});
}
BENCHMARK(BM_LayOutAndPaintAfterANameOfAnotherWidth)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PaintWhilePlaying(benchmark::State& state) {
    Window& w = shared(int(state.range(0)));
    double t = 0;
    for (auto _ : state) {
        w.controller->model()->scrub(t);
        t = t + 7 > w.duration ? 0 : t + 7;
        w.paint();
    }
}
BENCHMARK(BM_PaintWhilePlaying)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Window& w = shared(int(state.range(0)));
    QScrollBar* bar = w.list()->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        w.paint();
    }
}
BENCHMARK(BM_ScrollOnePage)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A jump with the scroll bar to rows never shown before: a fortieth of the list at a time,
// in a window of its own, so that every jump lands on rows not measured yet.
void BM_JumpToRowsNotShownBefore(benchmark::State& state) {
    Window w(int(state.range(0)));
    w.paint();
    QScrollBar* bar = w.list()->verticalScrollBar();
    const int step = std::max(1, bar->maximum() / 40);
    for (auto _ : state) {
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        w.paint();
    }
}
BENCHMARK(BM_JumpToRowsNotShownBefore)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(39);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const int lines : {3000, 10000}) writeShot(lines);
    openWindows().clear();
    benchmark::Shutdown();
    return 0;
}
