/*
 * Cuts an assistant's answer into titled blocks and, separately, turns its time stamps into links.
 * Parsing trims each paragraph and classifies it by itself, then looks back one block to join a
 * lone heading with its text. The link code cuts a text into runs that put together give the input
 * back unchanged, and the rich text is built from those runs. The two halves do not call each
 * other.
 */
#include "VellumtapeCore/ManualRecording/SummaryBlock.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QRegularExpression>

namespace vt {

namespace {

// White space without line breaks: the Unicode space separators and the tab.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString trimHashesAndBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u'#' || isBlank(text[begin]))) ++begin;
    while (end > begin && (text[end - 1] == u'#' || isBlank(text[end - 1]))) --end;
    return text.mid(begin, end - begin);
}

SummaryBlock blockOf(const QString& piece) {
    const QStringList lines = piece.split(u'\n');
    const QString first = trimBlanks(lines.first());
    // The length rule needs a second line, so a short paragraph of one plain line stays body text.
    const bool heading = first.startsWith(QLatin1String("**")) || first.startsWith(u'#') ||
                         (lines.size() >= 2 && TextUnicode::graphemeCount(first) <= 40 &&
                          !first.startsWith(QLatin1String("- ")));
    if (!heading) return {std::nullopt, piece};
    QString title = first;
    // Goes everywhere in the line: "**Note** call back" becomes the title "Note call back" with an
    // empty body.
    title.remove(QStringLiteral("**"));
    return {trimHashesAndBlanks(title), TextUnicode::trimmed(lines.mid(1).join(u'\n'))};
}

} // namespace

QList<SummaryBlock> SummaryBlock::parse(const QString& text) {
    QString normalized = text;
    // Without this, "\r\n\r\n" holds no "\n\n" and the paragraphs would not be split.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<SummaryBlock> result;
    for (const QString& raw : normalized.split(QStringLiteral("\n\n"))) {
        const QString piece = TextUnicode::trimmed(raw);
        if (piece.isEmpty()) continue;
        SummaryBlock block = blockOf(piece);
        // Only an empty body is filled: "# A", "x", "y" as paragraphs give A with x, then an
        // untitled y.
        if (!block.title && !result.isEmpty() && result.last().title && result.last().body.isEmpty()) {
            result.last().body = block.body;
            continue;
        }
        result.append(std::move(block));
    }
    return result;
}

const QString TimestampLinks::pattern = QStringLiteral("\\[(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\]");

QList<TimestampLinks::Run> TimestampLinks::runs(const QString& text) {
    // Compiled once for the process.
    static const QRegularExpression expression(pattern);
    QList<Run> result;
    qsizetype position = 0;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Stamps that touch get no empty run between them.
        if (m.capturedStart() > position) result.append({text.mid(position, m.capturedStart() - position), std::nullopt});
        const auto number = [&m](int group) {
            bool ok = false;
            const qint64 value = m.captured(group).toLongLong(&ok);
            return ok ? value : 0;
        };
        // The third group decides what the first means: [02:15] is 135, [1:02:15] is 3735. Minutes
        // may pass 59, so [75:30] is 4530.
        const qint64 seconds = m.hasCaptured(3) ? number(1) * 3600 + number(2) * 60 + number(3)
                                                : number(1) * 60 + number(2);
        result.append({m.captured(0), seconds});
        position = m.capturedEnd();
    }
    if (position < text.size()) result.append({text.mid(position), std::nullopt});
    return result;
}

QString TimestampLinks::linkFor(qint64 seconds) { return QStringLiteral("vellumtape://t/") + QString::number(seconds); }

QString TimestampLinks::html(const QString& text, const QString& linkColor) {
    QString out;
    for (const Run& run : runs(text)) {
        QString escaped = run.text.toHtmlEscaped();
        // After the escaping, which would otherwise turn the tag into visible text.
        escaped.replace(u'\n', QStringLiteral("<br>"));
        // One arg call fills all three places, so a "%1" in the answer's text is not taken for a
        // placeholder.
        if (run.seconds)
            out += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                       .arg(linkFor(*run.seconds), linkColor.toHtmlEscaped(), escaped);
        else
            out += escaped;
    }
    return out;
}

} // namespace vt
