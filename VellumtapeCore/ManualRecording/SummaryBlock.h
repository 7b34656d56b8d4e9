#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vt {

// One block of an assistant's answer: an optional heading and the text under it. An
// answer is split at blank lines; a bold or "#" line, or a short first line above more
// lines, is a heading, and a heading alone in its paragraph takes the next untitled
// paragraph as its body.
struct SummaryBlock {
    std::optional<QString> title;
    QString body;

    static QList<SummaryBlock> parse(const QString& text);
    bool operator==(const SummaryBlock&) const = default;
};

// Time stamps ("[mm:ss]", "[h:mm:ss]") in an answer as links "vellumtape://t/<seconds>".
struct TimestampLinks {
    struct Run {
        QString text;
        std::optional<qint64> seconds; // a stamp
        bool operator==(const Run&) const = default;
    };

    static const QString pattern; // \[(\d{1,2}):(\d{2})(?::(\d{2}))?\]

    // The text in order, cut into plain runs and stamps.
    static QList<Run> runs(const QString& text);
    // Rich text for a label: every character escaped, only the stamps made links.
    static QString html(const QString& text, const QString& linkColor);
    static QString linkFor(qint64 seconds);
};

} // namespace vt
