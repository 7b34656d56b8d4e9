/*
 * Filters decoded text down to plausible speech and compares transcript times with detected speech
 * times. Text passes through isSpeech, which looks at whole graphemes, before lines turns it into
 * numbered preview lines. The span functions work on plain start and end times: isGrounded asks
 * how much of one line the detected speech backs, and undeciphered asks the reverse, which speech
 * no line covers. The functions share no changing state, so they can be called in any order.
 */
#include "VellumtapeCore/Audio/PreviewTranscript.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/TextUnicode.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vt {

namespace {

// Classifies a grapheme by its base character; combining marks after it are ignored.
char32_t firstCodePoint(QStringView grapheme) {
    if (grapheme.isEmpty()) return 0;
    if (grapheme.size() >= 2 && grapheme[0].isHighSurrogate() && grapheme[1].isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
    return grapheme[0].unicode();
}

// Calls visit for each grapheme in order until it returns false.
template <typename Visit>
void forEachGrapheme(const QString& text, Visit visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            if (!visit(QStringView(text).mid(start, end - start))) return;
        }
        start = end;
    }
}

const QStringList& openers() {
    static const QStringList list{QStringLiteral("["), QStringLiteral("("), QStringLiteral("{"),
                                  QStringLiteral("【"), QStringLiteral("（"), QStringLiteral("「"),
                                  QStringLiteral("『")};
    return list;
}

const QStringList& fillers() {
    static const QStringList list{QStringLiteral("감사합니다"), QStringLiteral("끝"), QStringLiteral("네"),
                                  QStringLiteral("음"), QStringLiteral("아")};
    return list;
}

template <typename T>
void stableSortByStart(QList<T>& spans) {
    std::stable_sort(spans.begin(), spans.end(), [](const T& a, const T& b) { return a.start < b.start; });
}

} // namespace

const QString& PreviewTranscript::undecipheredMarker() {
    static const QString marker = QStringLiteral("[미인식 발화]");
    return marker;
}

bool PreviewTranscript::isSpeech(const QString& raw) {
    // Composed form makes Hangul typed as separate jamo equal to the precomposed words it is
    // compared with below.
    const QString text = raw.normalized(QString::NormalizationForm_C);
    bool hasLetterOrNumber = false;
    bool first = true;
    bool opensWithBracket = false;
    QString compact;
    compact.reserve(text.size());
    forEachGrapheme(text, [&](QStringView g) {
        if (first) {
            opensWithBracket = openers().contains(g.toString());
            first = false;
        }
        const char32_t c = firstCodePoint(g);
        if (QChar::isLetterOrNumber(c)) hasLetterOrNumber = true;
        // Fillers are matched without spaces and punctuation, so "감사합니다." is still caught, while
        // "네, 네" becomes "네네" and passes as speech.
        if (!QChar::isSpace(c) && !QChar::isPunct(c)) compact += g;
        return true;
    });
    if (!hasLetterOrNumber || opensWithBracket) return false;
    if (compact.contains(QStringLiteral("시청")) || compact.contains(QStringLiteral("구독"))) return false;
    return !fillers().contains(compact);
}

QList<PreviewLine> PreviewTranscript::lines(const QList<Segment>& segments, double offset) {
    QList<PreviewLine> out;
    for (const Segment& segment : segments) {
        const QString text = TextUnicode::trimmed(segment.text);
        if (!isSpeech(text) || segment.start > segment.end) continue;
        PreviewLine line;
        // Numbered by lines kept, not by segment index, so skipped segments leave no gaps in the
        // ids.
        line.id = QString::number(out.size());
        line.start = offset + segment.start;
        line.end = offset + segment.end;
        line.text = text;
        line.kind = PreviewLine::Kind::speech;
        out.append(line);
    }
    return out;
}

double PreviewTranscript::speechDuration(const QList<Span>& spans) {
    double total = 0;
    // An inverted span adds nothing; overlapping spans are each counted in full.
    for (const Span& s : spans) total += std::max(0.0, s.end - s.start);
    return total;
}

bool PreviewTranscript::isGrounded(Span line, const QList<Span>& speech, double minOverlap, double maxStray) {
    const double length = line.end - line.start;
    // A line without length has no ratio to compute, so it passes only when no overlap is
    // demanded.
    if (!(length > 0)) return minOverlap <= 0 && length <= maxStray;
    QList<Span> sorted = speech;
    stableSortByStart(sorted);
    double cursor = line.start;
    double covered = 0;
    for (const Span& s : sorted) {
        // Starting at the cursor keeps overlapping speech spans from being counted twice, which
        // relies on the sort above.
        const double from = std::max(s.start - 0.5, cursor);
        const double to = std::min(s.end + 0.5, line.end);
        if (from < to) {
            covered += to - from;
            cursor = to;
        }
    }
    const double cover = std::min(1.0, covered / length);
    return cover >= minOverlap && length * (1 - cover) <= maxStray;
}

// Walks each speech span and keeps the gaps between padded transcript spans. Speech 0–10 with text
// at 3–5, pad 1 and minDuration 2 gives 0–2 and 6–10.
QList<PreviewTranscript::Span> PreviewTranscript::undeciphered(const QList<Span>& speech,
                                                               const QList<Span>& transcribed, double pad,
                                                               double minDuration) {
    QList<Span> covers;
    covers.reserve(transcribed.size());
    for (const Span& t : transcribed) covers.append({t.start - pad, t.end + pad});
    stableSortByStart(covers);

    QList<Span> out;
    for (const Span& s : speech) {
        double cursor = s.start;
        for (const Span& c : covers) {
            if (!(c.end > cursor && c.start < s.end)) continue;
            if (c.start - cursor >= minDuration) out.append({cursor, c.start});
            // Takes the maximum because a cover nested in an earlier one must not move the cursor
            // back.
            cursor = std::max(cursor, c.end);
        }
        if (s.end - cursor >= minDuration) out.append({cursor, s.end});
    }
    return out;
}

TimeRange PreviewTranscript::window(TimeRange visible, TimeRange selection) {
    if (visible.upper - visible.lower <= maxSpan) return visible;
    // Starts up to 300 s before the selection, held inside the visible range. For visible 0–3600,
    // a selection at 1000 gives 700–1600 and one at 3500 gives 2700–3600.
    const double start = std::min(visible.upper - maxSpan, std::max(visible.lower, selection.lower - 300));
    return {start, start + maxSpan};
}

bool PreviewTranscriptSettings::isEnabled(const Preferences& preferences) {
    const QString k = QString::fromLatin1(key);
    if (!preferences.contains(k)) return true;
    // Read the way a defaults store reads a Bool: numbers by their value, the strings
    // "true"/"yes" (any case) and non-zero integers as true, anything else as false.
    const QVariant v = preferences.value(k);
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return true;
        bool ok = false;
        // Only whole numbers parse here: the string "1" is on, while "1.5" is off although the
        // number 1.5 is on.
        const qlonglong n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    default: return false;
    }
}

} // namespace vt
