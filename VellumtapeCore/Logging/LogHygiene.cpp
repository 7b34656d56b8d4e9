/*
 * Reduces a server's reply to one short quotable line: responseSummary() puts the status and the
 * length of the whole body in front of what cleanedLine() leaves of the first non-empty line.
 */
#include "VellumtapeCore/Logging/LogHygiene.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QRegularExpression>

namespace vt {

QString LogHygiene::cleanedLine(const QString& body, qsizetype maxCharacters) {
    QString line;
    for (const auto& piece : TextUnicode::lines(body)) {
        if (!piece.isEmpty()) {
            line = piece;
            break;
        }
    }
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    static const QRegularExpression hangul(QStringLiteral("[\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7AF}]+"));
    line.replace(email, QStringLiteral("<email>"));
    line.remove(hangul);
    // Trimming follows the deletion, since removed Korean text can leave spaces at the ends. The
    // cut comes last, so it can't leave half an address that the pattern would miss.
    qsizetype b = 0, e = line.size();
    while (b < e && (line.at(b) == QLatin1Char(' ') || line.at(b) == QLatin1Char('\t'))) ++b;
    while (e > b && (line.at(e - 1) == QLatin1Char(' ') || line.at(e - 1) == QLatin1Char('\t'))) --e;
    return TextUnicode::graphemePrefix(line.mid(b, e - b), maxCharacters);
}

QString LogHygiene::responseSummary(int status, const QString& body) {
    const QString line = cleanedLine(body, 40);
    // Status 500 with the body "오류 bad" gives "HTTP 500, 6자: bad".
    QString out = QStringLiteral("HTTP %1, %2자").arg(status).arg(TextUnicode::graphemeCount(body));
    if (!line.isEmpty()) out += QStringLiteral(": ") + line;
    return out;
}

} // namespace vt
