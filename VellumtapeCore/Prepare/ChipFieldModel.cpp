/*
 * Runs the typing, picking and deleting rules of a chip field and reports each result through
 * signals. Typed text enters through setDraft, which cuts finished pieces into chips, while Return
 * either picks the highlighted suggestion or commits the draft. Owner updates through setChips and
 * setMatches raise changed alone, so they do not loop back as edits.
 */
#include "VellumtapeCore/Prepare/ChipFieldModel.h"

#include "VellumtapeCore/Transcription/ChipInput.h"

#include <algorithm>

namespace vt {

ChipFieldModel::ChipFieldModel(QObject* parent) : QObject(parent) {}

void ChipFieldModel::setChips(const QStringList& chips) {
    if (chips == chips_) return;
    chips_ = chips;
    emit changed();
}

void ChipFieldModel::setMatches(QList<DirectoryEntry> directory, QList<DirectoryEntry> recent, QSet<QString> linkedNames) {
    directoryMatches = std::move(directory);
    recentMatches = std::move(recent);
    linked = std::move(linkedNames);
    emit changed();
}

bool ChipFieldModel::draftIsBlank() const { return draft_.trimmed().isEmpty(); }

std::optional<DirectoryEntry> ChipFieldModel::highlightedEntry() const {
    // The suggestion lists can shrink while highlighted_ stays, so the index is checked at each
    // read.
    if (highlighted_ < 0 || highlighted_ >= candidateCount()) return std::nullopt;
    if (highlighted_ < directoryMatches.size()) return directoryMatches[highlighted_];
    return recentMatches[highlighted_ - directoryMatches.size()];
}

bool ChipFieldModel::addChips(const QStringList& pieces) {
    bool added = false;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || chips_.contains(piece)) continue;
        chips_.append(piece);
        added = true;
        emit chipsChanged(chips_);
        emit edited();
    }
    return added;
}

// Tells the owner without running the rule in setDraft, so the field can shorten or clear its own
// draft without starting that rule again.
void ChipFieldModel::assignDraft(const QString& draft) {
    if (draft == draft_) return;
    draft_ = draft;
    emit draftChanged(draft_);
}

void ChipFieldModel::setDraft(const QString& d) {
    if (d == draft_) return;
    assignDraft(d);
    highlighted_ = 0;
    pendingDelete_.reset();
    emit edited();
    if (d.contains(QLatin1Char(',')) || d.contains(QLatin1Char('\n'))) {
        QStringList pieces = ChipInput::chips(d);
        QString rest;
        // Without a closing separator the last piece is still being typed and returns to the
        // draft. With one, all pieces become chips and the draft empties.
        if (!d.endsWith(QLatin1Char(',')) && !d.endsWith(QLatin1Char('\n')) && !pieces.isEmpty()) rest = pieces.takeLast();
        addChips(pieces);
        assignDraft(rest);
    }
    emit changed();
}

void ChipFieldModel::commit(const QString& text) {
    addChips(ChipInput::chips(text));
    assignDraft(QString());
    highlighted_ = 0;
    pendingDelete_.reset();
    requestFocus();
    emit changed();
}

// Adds no chip and leaves the draft alone; what the entry turns into is up to the receiver of
// entryPicked.
void ChipFieldModel::pick(const DirectoryEntry& entry) {
    highlighted_ = 0;
    pendingDelete_.reset();
    emit entryPicked(entry);
    requestFocus();
    emit changed();
}

void ChipFieldModel::removeChip(const QString& chip) {
    chips_.removeAll(chip);
    pendingDelete_.reset();
    emit chipsChanged(chips_);
    emit edited();
    emit changed();
}

void ChipFieldModel::requestFocus() {
    ++focusRequest_;
    emit focusRequested();
}

bool ChipFieldModel::returnPressed() {
    if (const auto entry = highlightedEntry()) {
        pick(*entry);
        return true;
    }
    if (draftIsBlank()) return false;
    commit(draft_);
    return true;
}

bool ChipFieldModel::move(int delta) {
    // A draft with text adds one position after the suggestions. With 2 suggestions c is 3, and
    // position 2 has no entry, so Return there commits the draft.
    const int c = candidateCount() + (draftIsBlank() ? 0 : 1);
    if (c <= 1) return false;
    highlighted_ = std::max(std::min(highlighted_ + delta, c - 1), 0);
    emit changed();
    return true;
}

bool ChipFieldModel::takeBackspace() {
    if (!draft_.isEmpty()) return false;
    // The first Backspace marks the last chip and the second removes it. The mark can outlive its
    // chip when setChips replaces the list, hence the contains test.
    if (pendingDelete_ && chips_.contains(*pendingDelete_)) {
        removeChip(*pendingDelete_);
        return true;
    }
    if (chips_.isEmpty()) return false;
    pendingDelete_ = chips_.last();
    emit changed();
    return true;
}

} // namespace vt
