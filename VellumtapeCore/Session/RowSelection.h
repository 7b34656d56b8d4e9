#pragma once

#include "VellumtapeCore/Transcription/Utterance.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <optional>

namespace vt {

// The vertical extent of one transcript row in the list's content coordinates.
struct RowFrame {
    double minY = 0;
    double maxY = 0;
    friend bool operator==(const RowFrame&, const RowFrame&) = default;
};

// Rules of the transcript list's line selection. Row indexes are indexes in the session's
// utterance list (deleted lines included), not positions in the list.
struct RowSelection {
    // How far a press must move before it selects by dragging.
    static constexpr double dragThreshold = 8;

    // The row whose frame spans y (minY ≤ y < maxY); else the nearest row (the smaller index
    // on a tie); nothing without frames.
    static std::optional<qsizetype> row(double y, const QMap<qsizetype, RowFrame>& frames);
    // The ids of rows min(a,b)…max(a,b), held within the list, without deleted lines.
    static QSet<QUuid> ids(qsizetype from, qsizetype to, const QList<Utterance>& utterances, const QSet<QUuid>& excluded);
};

} // namespace vt
