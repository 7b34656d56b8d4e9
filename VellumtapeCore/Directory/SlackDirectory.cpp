/*
 * Ranks directory entries against a partly typed name. The typed text is trimmed and normalized,
 * each entry not excluded or met before gets a rank, and the sorted matches are cut to the limit.
 */
#include "VellumtapeCore/Directory/SlackDirectory.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <algorithm>

namespace vt {
namespace {

bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimHorizontal(const QString& s) {
    // Text made up only of blanks ends with b equal to e and comes out empty; line breaks are not
    // trimmed.
    qsizetype b = 0, e = s.size();
    while (b < e && isHorizontalSpace(s[b])) ++b;
    while (e > b && isHorizontalSpace(s[e - 1])) --e;
    return s.mid(b, e - b);
}

} // namespace

QList<DirectoryEntry> SlackDirectory::suggestions(const QList<DirectoryEntry>& entries, const QString& typed,
                                                  const QSet<QString>& excluding, int limit) {
    // Canonically equivalent spellings (a precomposed and a decomposed syllable) match.
    const QString needle = trimHorizontal(typed).normalized(QString::NormalizationForm_C);
    if (needle.isEmpty() || limit <= 0) return {};
    struct Ranked {
        int rank;
        int length;
        // Index among the kept matches. It is unique, so it settles every tie and the result does
        // not depend on std::sort being stable.
        int position;
        DirectoryEntry entry;
    };
    QList<Ranked> kept;
    QSet<QString> met;
    for (const DirectoryEntry& e : entries) {
        if (excluding.contains(e.name)) continue;
        if (met.contains(e.name)) continue;
        met.insert(e.name);
        const QString name = e.name.normalized(QString::NormalizationForm_C);
        int rank;
        // For "kim", the entries "Min Kim", "Kimberly" and "Kim" get ranks 2, 1 and 0, and so come
        // out in the reverse order.
        if (name.compare(needle, Qt::CaseInsensitive) == 0) rank = 0;
        else if (name.startsWith(needle, Qt::CaseInsensitive)) rank = 1;
        else if (name.contains(needle, Qt::CaseInsensitive)) rank = 2;
        else continue;
        // Length is counted in graphemes, so a decomposed syllable does not make a name longer
        // than its precomposed form.
        kept.append({rank, TextUnicode::graphemeCount(e.name), int(kept.size()), e});
    }
    std::sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.length != b.length) return a.length < b.length;
        return a.position < b.position;
    });
    QList<DirectoryEntry> out;
    for (int i = 0; i < std::min<int>(limit, int(kept.size())); ++i) out.append(kept[i].entry);
    return out;
}

} // namespace vt
