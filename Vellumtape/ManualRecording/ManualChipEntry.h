#pragma once

#include "VellumtapeCore/Directory/DirectoryEntry.h"
#include "VellumtapeCore/Transcription/ChipInput.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "Vellumtape/Widgets/RoleText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace vt {

// What a chip entry shows, asked of its owner each time it draws or edits: the chips, the
// text being typed, the suggestions under it and the chips that carry a linked account.
class ManualChipSource {
public:
    virtual ~ManualChipSource() = default;
    virtual QStringList chips() const = 0;
    virtual QString draft() const = 0;
    virtual QList<DirectoryEntry> suggestions() const { return {}; }
    virtual QSet<QString> linked() const { return {}; }
};

// A small chip entry: the chips as buttons (a click removes one), a line for typing,
// Return commits what was typed, and a list of suggestions under it. It shows what its
// source holds and tells its edits by the signals.
class ManualChipEntry : public QWidget {
    Q_OBJECT
public:
    ManualChipEntry(const QString& placeholder, std::shared_ptr<const ManualChipSource> source, QWidget* parent = nullptr)
        : QWidget(parent), source_(std::move(source)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        chipRow_ = new QHBoxLayout;
        chipRow_->setSpacing(4);
        row->addLayout(chipRow_);
        edit_ = new QLineEdit(this);
        edit_->setPlaceholderText(placeholder);
        row->addWidget(edit_, 1);
        column->addLayout(row);
        list_ = new QListWidget(this);
        list_->setMaximumHeight(120);
        list_->hide();
        column->addWidget(list_);
        // Return normally reaches the window's shortcut, which commits; this covers a
        // Return that the shortcut did not take.
        connect(edit_, &QLineEdit::returnPressed, this, [this] { commit(); });
        connect(edit_, &QLineEdit::textEdited, this, &ManualChipEntry::draftEdited);
        connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { pick(list_->row(item)); });
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(list_->row(item)); });
    }

    QLineEdit* lineEdit() const { return edit_; }
    QListWidget* suggestionList() const { return list_; }

    void commit() {
        QStringList current = source_->chips();
        bool added = false;
        for (const QString& piece : ChipInput::chips(edit_->text())) {
            if (current.contains(piece)) continue;
            current.append(piece);
            added = true;
        }
        if (added) emit chipsEdited(current);
        edit_->clear();
        emit draftEdited(QString());
    }

    void refresh() {
        const QStringList now = source_->chips();
        const QSet<QString> marks = source_->linked();
        const QString key = now.join(u'\n') + u'\x1f' + QStringList(marks.begin(), marks.end()).join(u'\n');
        if (key != shownKey_) {
            shownKey_ = key;
            for (QToolButton* b : chipButtons_) b->deleteLater();
            chipButtons_.clear();
            for (const QString& chip : now) {
                auto* b = new QToolButton(this);
                b->setText((marks.contains(chip) ? QStringLiteral("✓ ") : QString()) + chip + QStringLiteral("  ✕"));
                b->setAutoRaise(false);
                const bool eligible = Keyterm::isEligible(chip);
                b->setStyleSheet(eligible ? QStringLiteral("QToolButton{border-radius:9px;padding:1px 8px;"
                                                           "background:rgba(37,99,235,0.16);border:none;}")
                                          : QStringLiteral("QToolButton{border-radius:9px;padding:1px 8px;"
                                                           "background:rgba(0,0,0,0.06);border:none;}"));
                // A chip left out of the transcription reads quieter, on its own tint.
                if (!eligible) RoleText::applyOn(b, RoleColor::Role::secondary, QColor(0, 0, 0, 15));
                if (!eligible) b->setToolTip(QStringLiteral("5단어·50자를 넘어 전사에는 반영되지 않습니다 (txt에는 남습니다)"));
                else if (marks.contains(chip))
                    b->setToolTip(QStringLiteral("Slack 계정이 붙어 있어 공유를 받을 수 있습니다"));
                connect(b, &QToolButton::clicked, this, [this, chip] {
                    QStringList list = source_->chips();
                    list.removeAll(chip);
                    emit chipsEdited(list);
                });
                chipRow_->addWidget(b);
                chipButtons_.append(b);
            }
        }
        const QString d = source_->draft();
        if (edit_->text() != d && !edit_->hasFocus()) edit_->setText(d);
        if (d.isEmpty() && !edit_->text().isEmpty() && edit_->hasFocus()) edit_->clear();
        shown_ = source_->suggestions();
        list_->clear();
        for (const DirectoryEntry& e : shown_)
            list_->addItem(e.email.isEmpty() ? e.name : e.name + QStringLiteral("  ·  ") + e.email);
        list_->setVisible(!shown_.isEmpty() && !d.isEmpty());
    }

signals:
    // The chips after a commit or a removal.
    void chipsEdited(const QStringList& chips);
    // The text being typed, as typed (empty after a commit).
    void draftEdited(const QString& text);
    // A suggestion chosen from the list.
    void picked(const vt::DirectoryEntry& entry);

private:
    void pick(int row) {
        if (row < 0 || row >= shown_.size()) return;
        const DirectoryEntry entry = shown_[row];
        emit picked(entry);
        edit_->clear();
        edit_->setFocus();
    }

    std::shared_ptr<const ManualChipSource> source_;
    QHBoxLayout* chipRow_;
    QLineEdit* edit_;
    QListWidget* list_;
    QList<QToolButton*> chipButtons_;
    QList<DirectoryEntry> shown_;
    QString shownKey_;
};

} // namespace vt
