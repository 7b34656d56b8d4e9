#pragma once

#include "VellumtapeCore/Prepare/SegmentListItems.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace vt {

// Positions of every row of the segment list in the list's content coordinates: the
// content is padded 6 on every side plus a 168 wide gutter on the left for event bars, and
// rows run down the rest without spacing. Pure geometry, so the painted list and its tests
// share one source of truth; text measuring comes in through `Metrics`.
class SegmentListLayout {
public:
    struct Metrics {
        // Height of body text wrapped to a width (a line row's text).
        std::function<double(const QString& text, double width)> textHeight;
        double monoLineHeight = 15;    // 12.5 pt monospaced time labels
        double bodyLineHeight = 17;    // one line of body text
        double calloutLineHeight = 15; // extend-back row, gap text, pending hint
        double timeLabelWidth = 62;    // "HH:mm:ss" in the monospaced font
    };

    static constexpr double padding = 6;
    static constexpr double gutter = 168;
    static constexpr double stripeWidth = 3;
    static constexpr double waveWidth = 22;
    static constexpr double railWidth = 34;
    static constexpr double columnSpacing = 8;
    static constexpr double sliceHeight = 20;
    static constexpr double chevronSize = 14;
    static constexpr int previewShown = 3; // a collapsed group previews at most this many lines

    enum class RowKind { extendBack, segment, groupHeader, slice, gap, empty, pendingHint };

    // One preview line inside a segment row (or a collapsed group's preview).
    struct LineBox {
        PreviewLine line;
        double y = 0;
        double height = 0;
        TimeRange span; // start … max(end, start + 0.5)
        double bottom() const { return y + height; }
    };

    struct Row {
        RowKind kind = RowKind::segment;
        QString id;          // the identifier the list scrolls to; empty for the extra rows
        TimeRange range;
        qsizetype item = -1; // index into the list items, -1 for the extra rows
        std::optional<SpeechSegment> segment; // segment rows
        bool expanded = false;                // group headers
        qsizetype lineCount = 0;              // group headers: every line of the group
        bool morePreview = false;             // collapsed group with more lines than shown
        QList<LineBox> lines;                 // segment rows: line rows; collapsed groups: preview
        double y = 0;
        double height = 0;
        double bottom() const { return y + height; }
    };

    // x positions of the row columns in content coordinates.
    struct Columns {
        double event = 0, selection = 0, wave = 0, text = 0, textWidth = 0, rail = 0, right = 0;
    };

    struct Input {
        QList<SegmentListItem> items;
        SegmentListItems::LinesBySegment lines;
        QSet<QString> expandedGroups;
        bool showExtendBack = false;
        qint64 pendingCount = 0; // a hint row follows when at least 1
        double width = 0;        // the width of the list's viewport
        int pendingLines = 1;    // callout lines of the hint, wrapped in its `noticeRoom`
    };

    SegmentListLayout();
    explicit SegmentListLayout(Metrics metrics);

    // The columns of a list this wide.
    static Columns columnsFor(double width);
    // Where a notice row's text goes, x and width: the pending hint keeps to the text
    // column (its reason and remedy run to several lines, which across the calendar band
    // and the column lines would be unreadable); the other notices span the list.
    static std::pair<double, double> noticeRoom(RowKind kind, double width);

    void update(const Input& input);

    const QList<Row>& rows() const { return rows_; }
    const Columns& columns() const { return columns_; }
    double contentHeight() const { return contentHeight_; }
    double width() const { return width_; }

    // The row at a content y, if any (the padding and the space below the rows hold none).
    std::optional<qsizetype> rowAt(double y) const;
    // The line row under a content point: inside a segment row's text column.
    std::optional<std::pair<qsizetype, qsizetype>> lineAt(double x, double y) const;
    std::optional<qsizetype> rowOfId(const QString& id) const;
    // First and last row touching the content stretch top…bottom; first > last when none.
    std::pair<qsizetype, qsizetype> visibleRows(double top, double bottom) const;
    // Scroll offset that centres the row in a viewport, and one that puts its top at a
    // fraction f of the free space (0 = top).
    double offsetCentring(qsizetype row, double viewportHeight) const;
    double offsetAnchoring(qsizetype row, double fraction, double viewportHeight) const;

    // The identifier of the row the list first scrolls to: the first item (gaps skipped)
    // sharing time with the selection, else the last item; inside a quiet item its first
    // slice that overlaps the selection or begins at or after `selectionStart`, else its
    // first slice. Always the identifier of a row that is laid out; none without rows.
    static std::optional<QString> initialScrollTarget(const QList<SegmentListItem>& items,
                                                      const QList<TimeRange>& selections, double selectionStart);

    double lineRowHeight(const PreviewLine& line) const;
    double groupHeaderHeight(bool expanded, qsizetype shownLines, bool more) const;

private:
    void addRow(Row row);

    Metrics metrics_;
    QList<Row> rows_;
    Columns columns_;
    double contentHeight_ = 0;
    double width_ = 0;
};

} // namespace vt
