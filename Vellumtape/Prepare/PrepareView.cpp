/*
 * Builds the range window's content around one PrepareModel and keeps it in step with it. The
 * constructor stacks header, strip, adjusters, preview, details and footer, some of them only for
 * an upload; user actions call the model, and the model's signals lead back to refresh(),
 * refreshEvents() or syncFields(), which rewrite the widgets from its state. Members of sections
 * that were not built stay null, and the refresh methods test for that. Coach bubbles take a
 * second path: targets are registered with anchors_, and placeCoach() reads the resulting
 * rectangles, so a target has to be published before the bubbles are placed.
 */
#include "Vellumtape/Prepare/PrepareView.h"

#include "Vellumtape/Prepare/ChipField.h"
#include "Vellumtape/Prepare/ChipTextField.h"
#include "Vellumtape/Prepare/EventPill.h"
#include "Vellumtape/Prepare/FlowBox.h"
#include "Vellumtape/Prepare/PlaybackButton.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "Vellumtape/Prepare/SegmentListHeader.h"
#include "Vellumtape/Prepare/SegmentListView.h"
#include "Vellumtape/Prepare/WaveformView.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Support/ShotMode.h"
#include "Vellumtape/Widgets/CoachMarks.h"
#include "Vellumtape/Widgets/RoleText.h"
#include "Vellumtape/Widgets/SecondaryText.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

// Shared by the warning in the header and the one beside the adjusters; refresh() decides which of
// them shows.
const QString threeHours = QStringLiteral("한 번에 전사할 수 있는 최대 길이(3시간)입니다.");
const QString selectHint = QStringLiteral("문장·파형 클릭: 재생 · 오른쪽 체크 클릭·드래그: 선택/해제");
const QString startHint = QStringLiteral("자유롭게 해본 뒤 [정식 전사 → 회의록]을 누르세요");

enum class Tone { primary, secondary, orange };

// The scale is relative to the font the label starts with: 10 pt at 0.85 gives 8.5 pt. Plain text
// format keeps a "<" in a text from being read as markup, which QLabel would otherwise detect by
// itself.
QLabel* textLabel(const QString& text, double scale, Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    switch (tone) {
    case Tone::primary: break;
    case Tone::secondary: RoleText::apply(label, RoleColor::Role::secondary); break;
    case Tone::orange: RoleText::apply(label, RoleColor::Role::warning); break;
    }
    return label;
}

// A plain HLine frame is drawn in the WindowText colour, so fading that palette entry to 15 %
// fades the line and still follows a light or dark theme.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette p = line->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(0.15f);
    p.setColor(QPalette::WindowText, c);
    line->setPalette(p);
    return line;
}

// Digits of equal width, so running times do not shift the text after them.
QFont monospacedDigits(QFont f) {
    // The given family stays second in the list, so it serves when the first is not installed or
    // lacks a glyph.
    f.setFamilies({QStringLiteral("Noto Sans Mono CJK KR"), f.family()});
    return f;
}

// HexArgb keeps the alpha in the style sheet: black at 0.35 becomes #59000000. The radius of 3
// makes a circle only with the 6 by 6 size that channelRow() gives the label. The colour is fixed
// in the sheet, so a new palette shows after the next refresh().
void setDot(QLabel* dot, bool on, const QPalette& palette) {
    QColor c = on ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText);
    if (!on) c.setAlphaF(0.35f);
    dot->setStyleSheet(QStringLiteral("background:%1; border-radius:3px;").arg(c.name(QColor::HexArgb)));
}

} // namespace

PrepareView::PrepareView(PrepareModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(contentWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    // Exactly one of waveform_ and segmentList_ is created. Code elsewhere tests segmentList_ for
    // null to tell whether there is a list to anchor a bubble to.
    QWidget* strip = nullptr;
    if (model->source().isUpload()) strip = waveform_ = new WaveformView(model, this);
    else strip = segmentList_ = new SegmentListView(model, this);
    auto* stripBox = new QWidget(this);
    auto* stripLayout = new QVBoxLayout(stripBox);
    stripLayout->setContentsMargins(16, 0, 16, 8);
    stripLayout->setSpacing(4);
    // The waveform strip shows the meetings as pills above it; the segment list has its
    // own event bars beside the rows.
    if (model->source().isUpload()) {
        events_ = new FlowBox(6, stripBox);
        stripLayout->addWidget(events_);
        connect(model, &PrepareModel::eventsChanged, this, &PrepareView::refreshEvents);
        connect(model, &PrepareModel::selectionsChanged, this, &PrepareView::refreshEvents);
    }
    stripLayout->addWidget(strip, 1);
    // The list of a rewound stretch takes every spare pixel of the window.
    stack->addWidget(stripBox, model->source().isUpload() ? 0 : 1);
    if (model->source().isUpload()) {
        stack->addWidget(buildAdjusters());
        if (model->previewEnabled()) {
            stack->addWidget(divider(this));
            stack->addWidget(buildPreview(), 1);
        }
    }
    stack->addWidget(divider(this));
    stack->addWidget(buildDetails());
    // One part of the window has to take the spare height: the list of a rewound stretch, the
    // preview of an upload, or, for an upload without preview, this empty stretch.
    if (model->source().isUpload() && !model->previewEnabled()) stack->addStretch(1);
    stack->addWidget(divider(this));
    stack->addWidget(buildFooter());

    // Has to exist before refresh() below, which publishes the first line to it and reads it in
    // placeCoach().
    anchors_ = new CoachAnchors(this);
    anchors_->coachTarget(start_, CoachTarget::startButton, model->isSample() && !ShotMode::isOn());
    connect(anchors_, &CoachAnchors::changed, this, &PrepareView::placeCoach);
    if (segmentList_)
        connect(segmentList_, &SegmentListView::firstLineMoved, this, [this] {
            // The new place is registered first, since placeCoach() works from the rectangle that
            // anchors_ holds.
            publishFirstLine();
            placeCoach();
        });

    connect(model, &PrepareModel::changed, this, &PrepareView::refresh);
    // The transcriber is shared, so its state can change without a change in this model. Only the
    // preview depends on it, and refreshPreview() returns at once when no preview was built.
    connect(&PreviewTranscriber::shared(), &PreviewTranscriber::stateChanged, this, &PrepareView::refreshPreview);
    // Both calls write into widgets from buildDetails() and buildFooter() without null tests, so
    // they have to stay after those. They are separate because the chip fields follow
    // peopleChanged, while the rest follows changed.
    syncFields();
    refresh();
}

// The labels that depend on the model start out empty or with a fixed text; refresh() fills them
// and decides which of them show.
QWidget* PrepareView::buildHeader() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(4);
    headline_ = textLabel(QString(), 1.15, Tone::primary, box);
    QFont f = monospacedDigits(headline_->font());
    f.setBold(true);
    headline_->setFont(f);
    column->addWidget(headline_);
    uploadDetail_ = textLabel(QString(), 0.85, Tone::secondary, box);
    uploadDetail_->setWordWrap(true);
    column->addWidget(uploadDetail_);
    headerWarning_ = textLabel(threeHours, 0.85, Tone::secondary, box);
    column->addWidget(headerWarning_);
    apiDisabled_ = textLabel(QStringLiteral("Google 프로젝트에서 Calendar API가 꺼져 있어 회의 이벤트를 못 읽습니다. 관리자가 콘솔에서 켜야 합니다."),
                             0.95, Tone::secondary, box);
    apiDisabled_->setWordWrap(true);
    apiDisabled_->setContentsMargins(0, 2, 0, 0);
    column->addWidget(apiDisabled_);
    // A widget of its own around text and button, so that refresh() can show or hide the two with
    // one call.
    reauthRow_ = new QWidget(box);
    auto* row = new QHBoxLayout(reauthRow_);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(8);
    row->addWidget(textLabel(QStringLiteral("로그인은 됐지만 캘린더 읽기 권한이 없어 회의 이벤트가 안 보입니다."), 0.95, Tone::secondary, reauthRow_));
    auto* reauth = new QPushButton(QStringLiteral("권한 다시 받기…"), reauthRow_);
    connect(reauth, &QPushButton::clicked, this, [this] {
        if (model_) model_->services().requestCalendarReauth();
    });
    row->addWidget(reauth);
    row->addStretch(1);
    column->addWidget(reauthRow_);
    return box;
}

QWidget* PrepareView::buildAdjusters() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 0, 16, 10);
    row->setSpacing(14);
    // Builds a label with a − and a + button and hands the label back through the pointer, for
    // refresh() to fill. The lambda itself is gone when buildAdjusters() returns, which is why
    // each connection captures its own copy of nudge and sign rather than a reference.
    auto stepper = [&](QLabel** label, std::function<void(double)> nudge) {
        auto* group = new QWidget(box);
        auto* h = new QHBoxLayout(group);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        *label = textLabel(QString(), 0.95, Tone::primary, group);
        (*label)->setFont(monospacedDigits((*label)->font()));
        h->addWidget(*label);
        for (int sign : {-1, 1}) {
            auto* b = new QToolButton(group);
            b->setText(sign < 0 ? QStringLiteral("−") : QStringLiteral("+"));
            // The − button passes -60.0 and the + button 60.0. The label is not touched here: it
            // gets its new text when the model's change reaches refresh().
            connect(b, &QToolButton::clicked, this, [nudge, sign] { nudge(60.0 * sign); });
            h->addWidget(b);
        }
        row->addWidget(group);
    };
    stepper(&startLabel_, [this](double d) {
        if (model_) model_->nudgeStart(d);
    });
    stepper(&lengthLabel_, [this](double d) {
        if (model_) model_->nudgeLength(d);
    });
    row->addStretch(1);
    // The click only asks the model to toggle. The button's look comes from the clock it is given,
    // so playback started or ended in another way shows as well.
    auto* play = new PlaybackButton(model_->playback(), box);
    connect(play, &PlaybackButton::clicked, this, [this] {
        if (model_) model_->togglePlayback();
    });
    play->setToolTip(QStringLiteral("파형을 눌러도 그 자리부터 들립니다 · 스페이스"));
    row->addWidget(play);
    adjusterWarning_ = textLabel(threeHours, 0.85, Tone::secondary, box);
    row->addWidget(adjusterWarning_);
    return box;
}

QWidget* PrepareView::buildPreview() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(4);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* title = textLabel(QStringLiteral("미리보기 전사"), 0.95, Tone::secondary, box);
    title->setToolTip(QStringLiteral("구간을 고르기 위한 대략적 글입니다. 회의록은 이 글로 만들지 않습니다."));
    header->addWidget(title);
    previewStatus_ = textLabel(QString(), 0.85, Tone::secondary, box);
    header->addWidget(previewStatus_);
    header->addStretch(1);
    rerun_ = new QPushButton(box);
    connect(rerun_, &QPushButton::clicked, this, [this] {
        if (model_) model_->runPreview();
    });
    header->addWidget(rerun_);
    column->addLayout(header);
    previewList_ = new QTreeWidget(box);
    previewList_->setColumnCount(2);
    previewList_->setHeaderHidden(true);
    previewList_->setRootIsDecorated(false);
    previewList_->setMinimumHeight(140);
    previewList_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(previewList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Rows for preview lines carry their start in UserRole of column 0. The row that only
        // tells that no speech was found has none, and clicking it does nothing.
        if (!model_ || !item->data(0, Qt::UserRole).isValid()) return;
        const double start = item->data(0, Qt::UserRole).toDouble();
        // The column decides the action: a click on the time moves the selection's start there, a
        // click on the text plays from there with no end given.
        if (column == 0) model_->setStart(start);
        else model_->playFrom(start, std::nullopt);
    });
    column->addWidget(previewList_, 1);
    return box;
}

// Returns the row and hands the checkbox and the dot back through the two pointers, as refresh()
// updates them one by one. Both are children of the row, which refresh() relies on when it sets
// the tooltip on the checkbox's parent.
QWidget* PrepareView::channelRow(const QString& stream, const QString& label, QCheckBox** box, QLabel** dot) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    *box = new QCheckBox(label, row);
    h->addWidget(*box);
    *dot = new QLabel(row);
    (*dot)->setFixedSize(6, 6);
    h->addWidget(*dot);
    connect(*box, &QCheckBox::toggled, this, [this, stream](bool on) {
        if (!model_) return;
        // Reads the current pair, changes one side and writes the pair back, so the other channel
        // keeps its value. Every stream name but "mic" ends up in the system side.
        ChannelSelection c = model_->channels();
        (stream == QLatin1String("mic") ? c.mic : c.system) = on;
        model_->setChannels(c);
    });
    return row;
}

QWidget* PrepareView::buildDetails() {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 9, 16, 9);
    column->setSpacing(8);
    auto* channels = new QHBoxLayout();
    channels->setSpacing(24);
    if (model_->source().isUpload()) {
        fileSignal_ = textLabel(QString(), 0.85, Tone::secondary, box);
        channels->addWidget(fileSignal_);
    } else {
        channels->addWidget(channelRow(QStringLiteral("mic"), QStringLiteral("🎙 마이크"), &mic_, &micDot_));
        channels->addWidget(channelRow(QStringLiteral("sys"), QStringLiteral("🔊 스피커"), &sys_, &sysDot_));
    }
    channels->addStretch(1);
    column->addLayout(channels);

    // Adds a title and its content as one row to the column. The fixed title width makes the
    // attendee and keyword fields start at the same x.
    auto labeled = [&](const QString& title, QWidget* content) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* label = textLabel(title, 0.95, Tone::secondary, box);
        label->setFixedWidth(52);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(0, 4, 0, 0);
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(content, 1);
        column->addLayout(row);
    };
    attendees_ = new ChipField(QStringLiteral("(선택) 이름 · Enter로 구분"), box);
    labeled(QStringLiteral("참석자"), attendees_);
    auto* keywordBox = new QWidget(box);
    auto* keywordColumn = new QVBoxLayout(keywordBox);
    keywordColumn->setContentsMargins(0, 0, 0, 0);
    keywordColumn->setSpacing(3);
    keywords_ = new ChipField(QStringLiteral("(선택) 회의주제·키워드 · Enter로 구분"), keywordBox);
    keywordColumn->addWidget(keywords_);
    keywordNote_ = textLabel(QString(), 0.85, Tone::secondary, keywordBox);
    keywordColumn->addWidget(keywordNote_);
    labeled(QStringLiteral("키워드"), keywordBox);

    // Edits in the chip fields go to the model through these connections, finished chips and the
    // unfinished draft separately. The way back is syncFields(), run on peopleChanged, so a change
    // made by the model, not by typing, also reaches the fields.
    ChipFieldModel& a = attendees_->model();
    connect(&a, &ChipFieldModel::chipsChanged, this, [this](const QStringList& chips) {
        if (model_) model_->setAttendees(chips);
    });
    connect(&a, &ChipFieldModel::draftChanged, this, [this](const QString& d) {
        if (model_) model_->setAttendeeDraft(d);
    });
    connect(&a, &ChipFieldModel::entryPicked, this, [this](const DirectoryEntry& e) {
        if (model_) model_->pickDirectoryEntry(e);
    });
    ChipFieldModel& k = keywords_->model();
    connect(&k, &ChipFieldModel::chipsChanged, this, [this](const QStringList& chips) {
        if (model_) model_->setKeywords(chips);
    });
    connect(&k, &ChipFieldModel::draftChanged, this, [this](const QString& d) {
        if (model_) model_->setKeywordDraft(d);
    });
    connect(model_, &PrepareModel::peopleChanged, this, &PrepareView::syncFields);
    return box;
}

// send_ and save_ get no text here: theirs depends on what the model is doing, and refresh() sets
// it. The blocker label has the row's stretch, so it takes the space between send_ and the buttons
// at the right and wraps in it.
QWidget* PrepareView::buildFooter() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    send_ = new QPushButton(box);
    send_->setToolTip(QStringLiteral("고른 구간을 전사 없이 본인 Slack 계정으로 Tessavin DM에 보냅니다 (실험)"));
    connect(send_, &QPushButton::clicked, this, [this] {
        if (model_) model_->sendDebrief();
    });
    row->addWidget(send_);
    blocker_ = textLabel(QString(), 0.85, Tone::orange, box);
    blocker_->setWordWrap(true);
    blocker_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    row->addWidget(blocker_, 1);
    row->addSpacing(8);
    cancel_ = new QPushButton(QStringLiteral("취소"), box);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_) model_->cancel();
    });
    row->addWidget(cancel_);
    save_ = new QPushButton(box);
    save_->setToolTip(QStringLiteral("고른 구간을 전사 없이 음성 파일(m4a)로 저장합니다"));
    connect(save_, &QPushButton::clicked, this, [this] {
        if (model_) model_->promptSaveAudioOnly();
    });
    row->addWidget(save_);
    start_ = new QPushButton(QStringLiteral("정식 전사 → 회의록"), box);
    start_->setDefault(true);
    start_->setToolTip(QStringLiteral("고른 구간을 잘라내 지금부터 정식 전사를 시작합니다 — 위에 보이는 임시 글은 쓰지 않습니다"));
    connect(start_, &QPushButton::clicked, this, [this] {
        if (model_) model_->begin();
    });
    row->addWidget(start_);
    return box;
}

void PrepareView::syncFields() {
    if (!model_) return;
    // Only the keys of attendeeEmails() are handed on: the field gets the set of names that have
    // an entry there, not the addresses.
    QSet<QString> linked;
    for (auto it = model_->attendeeEmails().cbegin(); it != model_->attendeeEmails().cend(); ++it) linked.insert(it.key());
    ChipFieldModel& a = attendees_->model();
    a.setChips(model_->attendees());
    a.setDraft(model_->attendeeDraft());
    a.setMatches(model_->directorySuggestions(), model_->attendeeSuggestions(), linked);
    ChipFieldModel& k = keywords_->model();
    k.setChips(model_->keywords());
    k.setDraft(model_->keywordDraft());
}

// Runs on new events and on each change of selection, since the selection decides which event is
// the primary one. The pills are made anew each time, so setItems() finds none of the old ones in
// its list and removes them all.
void PrepareView::refreshEvents() {
    if (!model_ || !events_) return;
    const TimeRange hull = model_->selection();
    const auto primary = MeetingEventRule::primary(model_->events(), hull.lower, hull.upper);
    QList<QWidget*> pills;
    for (const MeetingEvent& e : model_->events()) {
        // Touching an edge is no overlap: with bounds 100 to 500, an event from 40 to 100 is left
        // out, one from 40 to 101 gets a pill.
        if (e.end <= model_->geometry().bounds.lower || e.start >= model_->geometry().bounds.upper) continue;
        // Created without a parent; setItems() below makes it a child of events_, which then owns
        // it.
        auto* pill = new EventPill(e, primary && primary->id == e.id);
        // The range is captured by value, since e refers to a loop element that is gone by the
        // time of a click.
        connect(pill, &EventPill::selected, this, [this, range = TimeRange{e.start, e.end}] {
            // As an event bar does: the meeting is selected and shown, the first-use hint stays.
            if (model_) model_->selectMeeting(range);
        });
        pill->setFixedWidth(std::min(260, pill->sizeHint().width()));
        pills.append(pill);
    }
    events_->setItems(pills);
    events_->setVisible(!pills.isEmpty());
}

// The order of the tests is the ranking: a model that was not downloaded comes before everything,
// then a running preview, then the error of the last run, then the count. With no run, no error
// and 12 lines the text is "12줄". For the kinds notDownloaded and failed, summary() has to hold a
// value, as it is dereferenced without a test; the waiting text has a fallback.
PrepareView::PreviewStatus PrepareView::previewStatus(bool busy, const PreviewTranscriber::State& transcriber,
                                                      const std::optional<QString>& error, qsizetype lines) {
    // A run that does not download the model says so, once, as no failure.
    if (transcriber.kind == PreviewTranscriber::State::Kind::notDownloaded) return {*transcriber.summary(), false};
    if (busy) {
        // A model that could not be had is no wait: the run ends in that failure.
        if (transcriber.kind == PreviewTranscriber::State::Kind::failed) return {*transcriber.summary(), true};
        return {QStringLiteral("⏳ ") + transcriber.summary().value_or(QStringLiteral("전사하는 중…")), false};
    }
    if (error) return {*error, true};
    return {QString::number(lines) + QStringLiteral("줄"), false};
}

void PrepareView::refreshPreview() {
    if (!model_ || !previewList_) return;
    const PreviewStatus status = previewStatus(model_->previewBusy(), PreviewTranscriber::shared().state(),
                                               model_->previewError(), model_->selectionPreviewLines().size());
    previewStatus_->setText(status.text);
    RoleText::apply(previewStatus_, status.warning ? RoleColor::Role::warning : RoleColor::Role::secondary);
    // A stale preview changes only the wording; the button is disabled for as long as a run is
    // busy, so a second run cannot be started from it meanwhile.
    rerun_->setText(model_->previewIsStale() ? QStringLiteral("보이는 폭 다시 전사") : QStringLiteral("다시 전사"));
    rerun_->setEnabled(!model_->previewBusy());

    previewList_->clear();
    const auto lines = model_->selectionPreviewLines();
    const TimeRange visible = model_->geometry().visible;
    // An empty list is called a finding only when nothing is running, failed or still pending.
    // Without a previewWindow() the row stays blank, because then there is no result to speak of.
    if (lines.isEmpty() && !model_->previewBusy() && !model_->previewError() && model_->selectedPendingCount() == 0) {
        auto* item = new QTreeWidgetItem(previewList_);
        item->setText(1, model_->previewWindow() ? QStringLiteral("선택 구간에서 말소리를 찾지 못했습니다") : QString());
    }
    for (const PreviewLine& line : lines) {
        auto* item = new QTreeWidgetItem(previewList_);
        item->setText(0, PrepareModel::offsetText(line.start));
        item->setToolTip(0, QStringLiteral("선택의 시작을 여기로"));
        // The number itself is stored beside the formatted text, so a click uses the exact start
        // and does not have to parse the label.
        item->setData(0, Qt::UserRole, line.start);
        if (line.kind == PreviewLine::Kind::undeciphered) {
            item->setText(1, QStringLiteral("(발화가 있었으나 모델이 인식 못함)"));
            QFont f = item->font(1);
            f.setItalic(true);
            item->setFont(1, f);
        } else {
            item->setText(1, line.text);
        }
        // Marks the lines that start within the visible stretch, both ends included: with 60 to
        // 120 visible, a line at 120 is tinted and one at 120.5 is not, and a line that starts at
        // 59 stays plain even if it runs on past 60.
        if (visible.lower <= line.start && line.start <= visible.upper) {
            QColor tint = palette().color(QPalette::WindowText);
            tint.setAlphaF(0.06f);
            item->setBackground(0, tint);
            item->setBackground(1, tint);
        }
    }
}

// Rewrites the widgets from the model on every change, without asking what changed. It has to be
// harmless to run at any time, so nothing in it may send a user action back to the model.
void PrepareView::refresh() {
    if (!model_) return;
    PrepareModel& m = *model_;
    const double total = SelectionSet::totalDuration(m.selections());
    // The limit itself already warns. The sum over all selections counts, not the length of a
    // single one.
    const bool warn = total >= warningSeconds;
    headline_->setText(m.headline());
    const auto detail = m.uploadDetail();
    uploadDetail_->setVisible(detail.has_value());
    uploadDetail_->setText(detail.value_or(QString()));
    headerWarning_->setVisible(m.source().isDrag() && warn);
    apiDisabled_->setVisible(m.calendarAPIDisabled());
    reauthRow_->setVisible(m.calendarNeedsReauth());
    if (startLabel_) {
        startLabel_->setText(QStringLiteral("시작 ") + PrepareModel::offsetText(m.selection().lower));
        lengthLabel_->setText(QStringLiteral("길이 ") + PrepareModel::durationText(total));
        adjusterWarning_->setVisible(warn);
    }
    refreshPreview();

    // No measurement yet reads as "재는 중…", which is different from a finished measurement that
    // found no signal.
    auto signalText = [&](const QString& stream) {
        const auto s = m.signal(stream);
        return s ? s->summary() : QStringLiteral("재는 중…");
    };
    if (fileSignal_) fileSignal_->setText(signalText(QStringLiteral("file")));
    if (mic_) {
        // setChecked() emits toggled, which would call setChannels() and could come back here
        // through the model's changed signal. mic_ and sys_ are created together, so the test of
        // mic_ covers both.
        const QSignalBlocker b1(mic_), b2(sys_);
        mic_->setChecked(m.channels().mic);
        sys_->setChecked(m.channels().system);
        for (auto [box, dot, stream] : {std::tuple{mic_, micDot_, QStringLiteral("mic")}, std::tuple{sys_, sysDot_, QStringLiteral("sys")}}) {
            const auto s = m.signal(stream);
            // A channel not yet measured and a silent one both get the faded dot; the row's
            // tooltip tells them apart.
            setDot(dot, s && s->hasSignal, palette());
            box->parentWidget()->setToolTip(signalText(stream));
        }
    }
    const int eligible = m.eligibleKeywordCount();
    keywordNote_->setText(eligible == 0 ? QStringLiteral("회의에 나올 용어를 미리 알려줘 받아쓰기 실수를 줄입니다")
                                        : QStringLiteral("키워드 %1개 — 받아쓰기 실수를 줄입니다").arg(eligible));

    // While a save or a send runs, the four footer buttons are disabled, cancel_ included, so
    // Return and Escape have no effect either.
    const bool busy = m.savingAudio() || m.sendingDebrief();
    const bool noChannel = m.source().isDrag() && m.channels().streams().isEmpty();
    send_->setVisible(m.services().canUploadToDebrief() && m.services().canSaveAudio());
    send_->setText(m.sendingDebrief() ? QStringLiteral("전송 중…") : KoreanParticle::attach(QStringLiteral("Tessavin"), KoreanParticle::Pair::toward) + QStringLiteral(" 전송"));
    send_->setEnabled(!busy && !noChannel);
    // A blocker holds back only start_, and its message stands beside the buttons to say why.
    // send_ and save_ do not look at it; they ask for at least one channel when the source is a
    // drag.
    const auto blocker = m.blocker();
    blocker_->setText(blocker ? blocker->message() : QString());
    cancel_->setEnabled(!busy);
    save_->setVisible(m.services().canSaveAudio());
    save_->setText(m.saveButtonText());
    save_->setEnabled(!busy && !noChannel);
    start_->setEnabled(!blocker && !busy);
    publishFirstLine();
    placeCoach();
}

// Registers the list's present first line as the target of the selection hint. It is active only
// while a hint may be wanted and the line is visible within the list, so the bubble does not point
// at a line that is hidden there.
void PrepareView::publishFirstLine() {
    if (!segmentList_ || !model_) return;
    QWidget* line = segmentList_->firstLineAnchor();
    anchors_->coachTarget(line, CoachTarget::utteranceLine,
                          (model_->isSample() || model_->showsSelectHint()) && line->isVisibleTo(segmentList_));
}

// Works out which hints are wanted, removes the other bubbles and places the rest. A sample
// outside shot mode gets both hints; otherwise only the selection hint can appear. It is called on
// each refresh, resize and anchor change, so it has to give the same result when run twice.
void PrepareView::placeCoach() {
    if (!model_) return;
    QList<std::pair<CoachTarget, QString>> wanted;
    if (model_->isSample() && !ShotMode::isOn()) wanted = {{CoachTarget::utteranceLine, selectHint}, {CoachTarget::startButton, startHint}};
    else if (model_->showsSelectHint()) wanted = {{CoachTarget::utteranceLine, selectHint}};
    // One bubble per target, kept and moved with it. A bubble that is no longer wanted is
    // deleted at once: a deferred delete from a layout pass before the event loop runs is
    // never carried out, and would leave a bubble behind at its first place.
    for (auto it = bubbles_.begin(); it != bubbles_.end();) {
        const bool keep = std::any_of(wanted.cbegin(), wanted.cend(), [&](const auto& w) { return w.first == it.key(); });
        if (keep) {
            ++it;
            continue;
        }
        delete it.value().data();
        it = bubbles_.erase(it);
    }
    for (const auto& [target, text] : wanted) {
        // A reference into the map, which adds an empty entry for a new target; a bubble assigned
        // to it below is found again in the next pass.
        QPointer<CoachBubble>& bubble = bubbles_[target];
        const auto rect = anchors_->anchor(target);
        if (!rect) {
            // Without a rectangle the bubble is hidden but kept, and it reappears once the target
            // has an anchor again.
            if (bubble) bubble->hide();
            continue;
        }
        const QRect local = *rect; // the anchors are in this view's coordinates
        if (target == CoachTarget::utteranceLine) {
            // Beside the line, clear of the lines and group headers around it and of the
            // list's column header.
            if (!bubble) bubble = new CoachBubble(text, true, this);
            bubble->placeBeside(local, readableAround());
            // Shown only while some part of the target lies within this view's height. In a view
            // 600 high, a target whose top is at 600 or more hides its bubble.
            bubble->setVisible(local.bottom() > 0 && local.top() < height());
            continue;
        }
        // Above its target where it fits under the list's column header, below it otherwise.
        const bool below = !CoachBubble::fitsAbove(text, local, headerBottom());
        // The tail's side is given at construction, so a bubble that has to change from above to
        // below, or back, is replaced and not just moved.
        if (bubble && bubble->tailOnBottom() == below) {
            delete bubble.data();
            bubble = nullptr;
        }
        if (!bubble) bubble = new CoachBubble(text, !below, this);
        bubble->placeAt(local);
        bubble->setVisible(local.bottom() > 0 && local.top() < height());
    }
}

// Collects the areas a bubble should leave uncovered, in this view's coordinates. The list gives
// its rectangles relative to its viewport: with the viewport's corner at (16, 90), a rectangle at
// y 10 becomes one at y 100. The last entry covers everything from the top of the view down to the
// column header's lower edge. For an upload the result is empty.
QList<QRect> PrepareView::readableAround() const {
    QList<QRect> out;
    if (!segmentList_) return out;
    const QPoint origin = segmentList_->viewport()->mapTo(this, QPoint(0, 0));
    for (const QRect& r : segmentList_->readableRects()) out.append(r.translated(origin));
    if (const int bottom = headerBottom(); bottom > 0) out.append(QRect(0, 0, width(), bottom));
    return out;
}

// Gives 0 when there is no list or its header is not visible, which callers take as no header to
// keep clear of.
int PrepareView::headerBottom() const {
    if (!segmentList_ || !segmentList_->header() || !segmentList_->header()->isVisible()) return 0;
    const QWidget* header = segmentList_->header();
    return header->mapTo(this, QPoint(0, header->height())).y();
}

void PrepareView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Targets move with the layout, and the visibility test in placeCoach() depends on this view's
    // height.
    placeCoach();
}

void PrepareView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Going through click() runs the same connection as the mouse. The key is accepted even
        // when the button is disabled, so it does not travel on to a parent widget that might act
        // on it; Escape below is handled the same way.
        if (start_->isEnabled()) start_->click();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (cancel_->isEnabled()) cancel_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vt
