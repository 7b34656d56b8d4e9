#pragma once

#include "VellumtapeCore/Session/RowSelection.h"
#include "VellumtapeCore/Transcription/TranscriptEdit.h"
#include "VellumtapeCore/Transcription/Utterance.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>

namespace vt {

// Where each entry of the session window's transcript list goes: one row per kept line and
// one gap row per run of deleted lines, stacked from the top with their heights, y
// positions and hit tests. The window paints from it; text is measured through the metrics
// it is given (the window's fonts), so it needs no user-interface library itself. A text's
// height is kept with the range of widths it holds for, and the entries are kept while the
// lines and the deleted set stay the same: a change of one name measures again only the
// texts of that speaker whose lines would break differently, and the places are summed
// again in one pass over the kept heights.
//
// A long list is measured only around its viewport: the other rows get a height estimated
// from their text's width on one line, and are measured as they come near. When measured
// heights replace estimates, the first entry whose top is in the viewport keeps its place
// on screen (the scroll offset moves with it), so nothing visible jumps.
class TranscriptListLayout {
public:
    // The height of a text wrapped to a width, and the widths minWidth…maxWidth for which
    // the text breaks into the same lines (so has the same height). A plain height holds
    // for the width it was measured at only.
    struct TextHeight {
        double height = 0;
        double minWidth = 0;
        double maxWidth = -1;
        TextHeight() = default;
        TextHeight(double h) : height(h) {} // NOLINT(google-explicit-constructor): a plain height
        TextHeight(double h, double lower, double upper) : height(h), minWidth(lower), maxWidth(upper) {}
    };

    struct Metrics {
        // Height of `text` wrapped to `width`.
        std::function<TextHeight(const QString& text, double width)> textHeight;
        // Width of a speaker label on one line.
        std::function<double(const QString& label)> labelWidth;
        // Roughly how wide a text is on one line (cheap, without shaping): the estimate of a
        // row not measured yet is as many lines of lineHeight as it takes to hold that width.
        std::function<double(const QString& text)> textAdvance;
        double lineHeight = 18;
        // Lists of up to this many lines are measured whole.
        qsizetype measureWholeUpTo = 200;
        double labelHeight = 18;     // one line of the speaker label
        double gapRowHeight = 26;    // a deleted-line row
        double horizontalPadding = 16;
        double verticalPadding = 6;
        double spacing = 10;
        double timeColumn = 52;
        double checkboxWidth = 22;
        double bottomInset = 4;
    };

    struct Item {
        enum Kind { utterance, gap };
        Kind kind = utterance;
        qsizetype row = 0;                  // utterance index of a row; first index of a gap
        TranscriptEdit::ExcludedGroup group; // gap
        double y = 0;
        double height = 0;
        double bottom() const { return y + height; }
    };

    // Horizontal places inside a row, from its left edge.
    struct RowColumns {
        double checkbox = 0; // only while selecting
        double time = 0;
        double label = 0;
        double labelWidth = 0;
        double text = 0;
        double textWidth = 0;
    };

    // The part of the list on screen: the scroll offset and the viewport's height.
    struct Viewport {
        double offset = 0;
        double height = 0;
    };

    TranscriptListLayout();
    explicit TranscriptListLayout(Metrics metrics);

    // The identifiers the list scrolls by: "row-"/"gap-" + upper-case hyphenated UUID.
    static QString rowId(const QUuid& id);
    static QString gapId(const QUuid& id);
    // The entries in order, without places: rows of kept lines, one gap per deleted run.
    static QVector<Item> listItems(const QList<Utterance>& utterances, const QSet<QUuid>& excluded);

    // Lays the list out for the lines, the deleted set, the label of each speaker, the
    // list's width, whether checkboxes show and the space above the first entry. Without a
    // viewport every row is measured. With one, a long list measures only the rows near it,
    // and the offset returned keeps the first entry whose top was in the viewport where it
    // was on screen (held within the content), or the end in view if it was.
    double update(const QList<Utterance>& utterances, const QSet<QUuid>& excluded,
                  const std::function<QString(const QString& speakerId)>& label, double width, bool selecting,
                  double topInset, std::optional<Viewport> viewport = std::nullopt);
    // Measures the rows near a viewport the list was scrolled to; returns the offset that
    // keeps its first entry in place.
    double measureAround(Viewport viewport);
    // Measures what centring an entry needs and returns the offset that centres it exactly.
    double reveal(qsizetype index, double viewportHeight);
    // Forgets measured heights (the fonts changed).
    void invalidate();

    const QVector<Item>& items() const { return items_; }
    double contentHeight() const { return contentHeight_; }
    double width() const { return width_; }
    RowColumns columns(const QString& label) const;

    // The entry under y, exactly; nothing above the first or below the last.
    std::optional<qsizetype> itemAt(double y) const;
    // Entries that meet top…bottom, as [first, last) indexes.
    std::pair<qsizetype, qsizetype> visibleItems(double top, double bottom) const;
    // The entry of a row index (its gap when the row is deleted).
    std::optional<qsizetype> itemOfRow(qsizetype row) const;
    std::optional<qsizetype> itemOfId(const QString& id) const;
    QString itemId(qsizetype index) const;
    // The row index under y for a drag selection: the row spanning y, else the nearest row.
    std::optional<qsizetype> rowForDrag(double y) const;
    // Frames of the rows (not gaps), row index → extent.
    QMap<qsizetype, RowFrame> rowFrames() const;
    // The scroll offset that centres an entry in a viewport of the given height.
    double offsetCentring(qsizetype index, double viewportHeight) const;

    // How many texts were measured so far (the cost of the last updates).
    qint64 measuredCount() const { return measured_; }
    // Whether an entry's height is measured for the width it has now (a gap always is).
    bool isMeasured(qsizetype index) const;

private:
    // What a row's height was measured from: its text, and the text widths it holds for.
    struct Measured {
        QString text;
        double height = 0;
        double minWidth = 0;
        double maxWidth = -1; // below minWidth: nothing measured
        double advance = -1;  // width on one line, for the estimate; below 0: not taken yet
        int speaker = 0;      // index into speakers_
        bool holds(double width) const { return minWidth <= width && width <= maxWidth; }
    };
    // The entry the viewport keeps in place: a line (its entry is the gap it falls in once
    // deleted) and how far its top is below the viewport's top; or the end of the list, for
    // a viewport scrolled to the end.
    struct Anchor {
        qsizetype row = -1;
        double below = 0;
        bool end = false;
    };
    double labelWidthOf(const QString& label);
    void takeLines(const QList<Utterance>& utterances, Anchor& anchor);
    Anchor anchorAt(const Viewport& viewport) const;
    double anchoredOffset(const Anchor& anchor, const Viewport& viewport) const;
    // Measures the rows of the entries near the viewport until every entry in it is
    // measured; returns the anchored offset.
    double settle(const Anchor& anchor, Viewport viewport);
    bool measureItems(qsizetype first, qsizetype last);
    void place();
    double estimate(Measured& m, double textWidth);

    Metrics metrics_;
    QVector<Item> items_;
    QVector<Measured> rows_;           // one per line, in the order of the lines
    QVector<qsizetype> itemOfRow_;     // line index → entry
    QStringList speakers_;             // the speakers of the lines, in order of appearance
    QVector<double> textWidths_;       // text column width per speaker
    QHash<QString, double> labelWidths_;
    double contentHeight_ = 0;
    double width_ = 0;
    double topInset_ = 0;
    bool selecting_ = false;

    QList<Utterance> lastUtterances_;
    QSet<QUuid> lastExcluded_;
    bool laidOut_ = false;
    qint64 measured_ = 0;
};

} // namespace vt
