/*
 * Shows a small form for a prepare request, reads its widgets into an outcome, and reports to the
 * request's services at most once. Start and cancel both end in close(), and the single finished_
 * flag lets whichever comes first win, so a later click or a close from the window frame does
 * nothing. The Qt view is a separate widget that points back at this object, while this object
 * holds it through a QPointer. The destructor cuts the back pointer before it leaves the view to
 * the event loop for deletion.
 */
#include "tests/app/doubles/PlainPrepareWindow.h"

#include "VellumtapeCore/Config/Preferences.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {
// Parts are trimmed, and empty ones and exact repeats are dropped in first-seen order: "kim,
// lee,,kim" gives kim and lee. The comparison is case-sensitive, so "Kim" and "kim" both stay.
QStringList splitChips(const QString& text) {
    QStringList chips;
    for (const QString& part : text.split(u',')) {
        const QString chip = part.trimmed();
        if (!chip.isEmpty() && !chips.contains(chip)) chips << chip;
    }
    return chips;
}
} // namespace

class PlainPrepareWindow::View : public QWidget {
public:
    explicit View(PlainPrepareWindow* owner) : owner_(owner) {}
    PlainPrepareWindow* owner_;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // Closing from the window frame counts as a cancel. owner_ is null once the owning object
        // has been destroyed.
        if (owner_) owner_->cancel();
    }
};

PlainPrepareWindow::PlainPrepareWindow(PrepareRequest request) : request_(std::move(request)) {
    view_ = new View(this);
    view_->setWindowTitle(QStringLiteral("전사할 구간"));
    auto* layout = new QVBoxLayout(view_);
    auto* span = new QLabel(view_);
    span->setTextFormat(Qt::PlainText);
    const PrepareModel::Source& source = request_.source;
    if (source.isDrag()) {
        const auto at = [](double t) {
            // The range holds seconds since the epoch, scaled to milliseconds here and shown in
            // local time.
            return QDateTime::fromMSecsSinceEpoch(qint64(t * 1000)).toString(QStringLiteral("HH:mm:ss"));
        };
        span->setText(at(source.range.lower) + QStringLiteral(" ~ ") + at(source.range.upper) +
                      QStringLiteral(" (%1초)").arg(qint64(source.range.length())));
    } else {
        span->setText(QStringLiteral("파일 %1개, %2초").arg(source.plan.placements.size()).arg(qint64(source.plan.totalDuration)));
    }
    layout->addWidget(span);
    auto* form = new QFormLayout;
    mic_ = new QCheckBox(QStringLiteral("마이크"), view_);
    system_ = new QCheckBox(QStringLiteral("스피커"), view_);
    mic_->setChecked(true);
    system_->setChecked(true);
    auto* channels = new QHBoxLayout;
    channels->addWidget(mic_);
    channels->addWidget(system_);
    // Without a drag there is no channel choice: outcome() ignores the hidden boxes and takes both
    // channels.
    if (!source.isDrag()) {
        mic_->setVisible(false);
        system_->setVisible(false);
    }
    form->addRow(QStringLiteral("채널"), channels);
    attendees_ = new QLineEdit(view_);
    attendees_->setObjectName(QStringLiteral("attendees"));
    keywords_ = new QLineEdit(view_);
    keywords_->setObjectName(QStringLiteral("keywords"));
    form->addRow(QStringLiteral("참석자"), attendees_);
    form->addRow(QStringLiteral("키워드"), keywords_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* cancelButton = new QPushButton(QStringLiteral("취소"), view_);
    auto* start = new QPushButton(QStringLiteral("전사 시작"), view_);
    start->setObjectName(QStringLiteral("start"));
    start->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(start);
    layout->addLayout(buttons);
    QObject::connect(start, &QPushButton::clicked, view_, [this] { begin(); });
    QObject::connect(cancelButton, &QPushButton::clicked, view_, [this] { cancel(); });
}

QWidget* PlainPrepareWindow::widget() const { return view_.data(); }

PlainPrepareWindow::~PlainPrepareWindow() {
    // The owner may destroy this object while closed() is still running, which can be inside a
    // click handler of one of the view's own buttons. Deleting the view later lets that handler
    // return first, and the cleared owner_ keeps a late close event from reaching a destroyed
    // object.
    if (view_) {
        view_->owner_ = nullptr;
        view_->hide();
        view_->deleteLater();
    }
}

PrepareWindowFactory PlainPrepareWindow::factory() {
    return [](PrepareRequest request) { return std::make_unique<PlainPrepareWindow>(std::move(request)); };
}

void PlainPrepareWindow::show() {
    if (!view_) return;
    view_->resize(420, 200);
    view_->show();
    view_->raise();
    view_->activateWindow();
}

void PlainPrepareWindow::orderOut() {
    if (view_) view_->hide();
}

PrepareModel::Outcome PlainPrepareWindow::outcome() const {
    PrepareModel::Outcome outcome;
    const PrepareModel::Source& source = request_.source;
    // The check boxes and line edits are raw pointers to children of view_, so this needs the view
    // to be alive.
    outcome.channels = source.isDrag() ? ChannelSelection{mic_->isChecked(), system_->isChecked()} : ChannelSelection{true, true};
    outcome.notes.attendees = splitChips(attendees_->text());
    outcome.notes.keywords = splitChips(keywords_->text());
    outcome.parameters = TranscriptionParameters::make(outcome.notes.attendees, outcome.notes.keywords, Preferences::shared());
    outcome.selection = source.isDrag() ? source.range : TimeRange{0, source.plan.totalDuration};
    outcome.selections = {outcome.selection};
    return outcome;
}

void PlainPrepareWindow::begin() {
    if (finished_) return;
    const PrepareModel::Outcome chosen = outcome();
    // With no channel ticked nothing is finished yet: the window stays open and start can be
    // pressed again.
    if (chosen.channels.isEmpty()) return;
    // Set before the commit so that a begin() or cancel() called from inside it returns at once.
    finished_ = true;
    if (request_.services) request_.services->commit(chosen);
    close();
}

void PlainPrepareWindow::cancel() {
    if (finished_) return;
    finished_ = true;
    close();
}

void PlainPrepareWindow::close() {
    auto services = request_.services; // the owner may let this window go
    if (services) services->closed();
}

} // namespace vt
