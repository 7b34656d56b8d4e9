/*
 * Answers token and summary requests through two routes on a server owned by someone else. Each
 * handler first takes a scripted reply if one is queued, and otherwise builds its own. The
 * handlers hold a pointer to this object, so it has to stay alive as long as the server may call
 * them.
 */
#include "tests/fakes/FakeLiveWebhooks.h"

#include <QRegularExpression>

namespace vt::test {

namespace {

// The outer optional tells whether anything was queued, the inner one is the reply itself. An
// inner nullopt is therefore a scripted "never answer", distinct from an empty queue.
std::optional<std::optional<LocalHttpServer::Response>> takeScripted(
    std::deque<std::optional<LocalHttpServer::Response>>& queue) {
    if (queue.empty()) return std::nullopt;
    auto reply = std::move(queue.front());
    queue.pop_front();
    return reply;
}

} // namespace

FakeLiveWebhooks::FakeLiveWebhooks(LocalHttpServer& server) : server_(server) {
    server_.route("POST", QLatin1String(tokenPath), [this](const LocalHttpServer::Request&) {
        // Scripted replies return before the counter moves: after one scripted failure, the first
        // token issued is still "tok-1".
        if (auto scripted = takeScripted(tokenReplies)) return *scripted;
        ++issued_;
        return std::optional(LocalHttpServer::Response::json(
            QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-%1").arg(issued_)}}));
    });
    server_.route("POST", QLatin1String(summaryPath), [this](const LocalHttpServer::Request& r) {
        if (auto scripted = takeScripted(summaryReplies)) return *scripted;
        return std::optional(LocalHttpServer::Response::json(
            QJsonObject{{QStringLiteral("text"), answerFor(r.json().toObject(), markupProbe)}}));
    });
}

QString FakeLiveWebhooks::answerFor(const QJsonObject& request, bool markupProbe) {
    // Splits "[00:05] hello" into the stamp with its brackets and the text; rows without a stamp
    // do not match and are left out.
    static const QRegularExpression line(QStringLiteral("^(\\[[0-9:]+\\])\\s*(.*)$"));
    const QStringList rows = request.value(QStringLiteral("text")).toString().split(u'\n', Qt::SkipEmptyParts);
    QList<QRegularExpressionMatch> lines;
    for (const QString& row : rows)
        if (const auto m = line.match(row); m.hasMatch()) lines.append(m);
    if (lines.isEmpty()) return QStringLiteral("받아쓰기에 없습니다");
    const auto cite = [](const QRegularExpressionMatch& m) { return m.captured(2) + u' ' + m.captured(1); };
    const auto& first = lines.first();
    const auto& last = lines.last();
    QString answer = QStringLiteral("**지금까지의 흐름**\n- 시작: ") + cite(first);
    // Five lines cite index 2 and three cite index 1; with two there is no line between first and
    // last, so the block is left out.
    if (lines.size() > 2) answer += QStringLiteral("\n- 중간: ") + cite(lines[lines.size() / 2]);
    if (lines.size() > 1) answer += QStringLiteral("\n- 최근: ") + cite(last);
    // The two strings go into a single arg call, so a "%3" inside the spoken text is not taken for
    // a placeholder.
    answer += QStringLiteral("\n\n**답변**\n받아쓴 %1줄을 바탕으로 말씀드리면, 가장 최근에는 \"%2\" %3라는 이야기가 나왔습니다.")
                  .arg(lines.size())
                  .arg(last.captured(2), last.captured(1));
    // Markup and a file link, to check that the window shows them as plain text.
    if (markupProbe) answer += QStringLiteral(" <b>굵게 아님</b> [링크](file:///etc/passwd)");
    return answer;
}

} // namespace vt::test
