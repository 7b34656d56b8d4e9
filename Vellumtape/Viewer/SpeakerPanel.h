#pragma once

#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/TranscriptViewState.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vt {

// The right-hand column of a ready session in which the user names the speakers one at a
// time: the draft's status, a row per speaker and a card for the selected one (proposal,
// evidence, sample lines, attendee names, a name field). Few speakers: plain widgets,
// rebuilt when the session changes.
class SpeakerPanel : public QWidget {
    Q_OBJECT
public:
    SpeakerPanel(SessionModel* model, TranscriptViewState* state, QWidget* parent = nullptr);

    // Whether a session shows the panel.
    static bool shows(const SessionModel& model, const TranscriptViewState& state);
    static std::optional<QString> selectedSpeaker(const SessionModel& model, const TranscriptViewState& state);
    // The attendees still free for a speaker, without the draft's own proposal for it.
    static QStringList candidates(const SessionModel& model, const QString& speakerId);
    static QString draftSummary(const SessionModel& model, const SpeakerDraft& draft);
    // The status line while no draft exists: every speaker named, or the hint to name them.
    static QString idleSummary(const SessionModel& model);

    void selectSpeaker(const QString& id);
    // Selects the speaker and puts the typing in its name field, in view (a click on the
    // speaker's name in the transcript).
    void editName(const QString& id);
    void applyName(const QString& name, const QString& id);
    void commitPanelName(const QString& id);
    void advancePanel(const QString& from);
    void clearName(const QString& id);

    void rebuild();
    QLineEdit* nameField() const { return nameField_; }

signals:
    // The panel was closed or a selection changed: the window follows.
    void stateChanged();

private:
    QWidget* header();
    QWidget* row(const QString& id);
    QWidget* card(const QString& id);
    QWidget* clearNameButton(const QString& id, QWidget* parent);
    void changed();
    // A speaker's kept lines and sample lines, worked out once for the lines and deleted set
    // they come from (a name given changes neither).
    struct Tally {
        int kept = 0;
        QList<Utterance> samples;
    };
    const Tally& tally(const QString& id);
    // What the header, a speaker's row and the card show: a part is built again only when
    // what it shows changed.
    QString headerKey() const;
    QString speakerKey(const QString& id, bool selected);
    // Puts the part in the place of the index's; true when its height differs.
    // Takes the focus over from a part about to go (or from anything inside the panel).
    void keepFocusFrom(QWidget* going);
    bool replace(QLayout* layout, qsizetype index, QWidget* part);

    QPointer<SessionModel> model_;
    QList<Utterance> talliedLines_;
    QSet<QUuid> talliedExcluded_;
    QHash<QString, Tally> tallies_;
    TranscriptViewState* state_;
    QVBoxLayout* column_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QStringList builtIds_;  // the speakers of the body's parts, in order
    QStringList builtKeys_; // the header's key, then one per speaker
    QList<QWidget*> parts_; // the header, then one part per speaker
    QLineEdit* nameField_ = nullptr;
    std::optional<QString> inputFor_; // the speaker whose name field panelInput holds
};

} // namespace vt
