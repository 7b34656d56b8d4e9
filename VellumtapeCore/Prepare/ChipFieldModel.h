#pragma once

#include "VellumtapeCore/Directory/DirectoryEntry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vt {

// The state and keyboard rules of a chip field (attendees, keywords): chips, the draft
// being typed, the highlighted suggestion and the chip marked by a first Backspace.
// The caller owns chips and draft (`chipsChanged`, `draftChanged` write them back);
// the suggestion lists are the caller's too. Main thread; no widgets.
class ChipFieldModel : public QObject {
    Q_OBJECT
public:
    explicit ChipFieldModel(QObject* parent = nullptr);

    const QStringList& chips() const { return chips_; }
    const QString& draft() const { return draft_; }
    // The owner's values, e.g. after the owner changed them itself; not echoed back.
    void setChips(const QStringList& chips);
    // What the user typed (also the composing syllable): runs the draft rule.
    void setDraft(const QString& draft);

    QList<DirectoryEntry> directoryMatches;
    QList<DirectoryEntry> recentMatches;
    QSet<QString> linked;
    void setMatches(QList<DirectoryEntry> directory, QList<DirectoryEntry> recent, QSet<QString> linkedNames);

    int highlighted() const { return highlighted_; }
    const std::optional<QString>& pendingDelete() const { return pendingDelete_; }
    int focusRequest() const { return focusRequest_; }
    bool draftIsBlank() const;
    int candidateCount() const { return int(directoryMatches.size() + recentMatches.size()); }
    std::optional<DirectoryEntry> highlightedEntry() const;

    void commit(const QString& text);
    void pick(const DirectoryEntry& entry);
    void removeChip(const QString& chip);
    void requestFocus();
    // The key rules; true when the key was used.
    bool returnPressed();
    bool move(int delta);
    bool takeBackspace();

signals:
    void changed();
    void focusRequested();
    // Written back to the owner after the field changes them (before `changed`).
    void chipsChanged(const QStringList& chips);
    void draftChanged(const QString& draft);
    void entryPicked(const vt::DirectoryEntry& entry);
    // The chips or the draft changed.
    void edited();

private:
    bool addChips(const QStringList& pieces);
    void assignDraft(const QString& draft);

    QStringList chips_;
    QString draft_;
    int highlighted_ = 0;
    std::optional<QString> pendingDelete_;
    int focusRequest_ = 0;
};

} // namespace vt
