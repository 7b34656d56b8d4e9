#include "fakes/FakeLiveWebhooks.h"

#include <QRegularExpression>

namespace vt::test {

namespace {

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
        if (auto scripted = takeScripted(tokenReplies)) return *scripted;
        ++issued_;
        return std::optional(LocalHttpServer::Response::json(
            QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-%1").arg(issued_)}}));
    });
    server_.route("POST", QLatin1String(summaryPath), [this](const LocalHttpServer::Request& r) {
        if (auto scripted = takeScripted(summaryReplies)) return *scripted;
        return std::optional(LocalHttpServer::Response::json(
            QJsonObject{{QStringLiteral("text"), answerFor(r.json().toObject())}}));
    });
}

QString FakeLiveWebhooks::answerFor(const QJsonObject& request) {
    static const QRegularExpression line(QStringLiteral("^(\\[[0-9:]+\\])\\s*(.*)$"));
    const QStringList rows = request.value(QStringLiteral("text")).toString().split(u'\n', Qt::SkipEmptyParts);
    QList<QRegularExpressionMatch> lines;
    for (const QString& row : rows)
        if (const auto m = line.match(row); m.hasMatch()) lines.append(m);
    const QString question = request.value(QStringLiteral("question")).toString();
    if (lines.isEmpty()) return QStringLiteral("받아쓰기에 없습니다");
    const auto& first = lines.first();
    const auto& last = lines.last();
    return QStringLiteral("**회의 시작**\n") + first.captured(2) + u' ' + first.captured(1) +
           QStringLiteral("\n\n**최근 논의** (논의 중)\n- ") + last.captured(2) + u' ' + last.captured(1) +
           QStringLiteral("\n- 질문: ") + question + QStringLiteral(" <b>굵게 아님</b> [링크](file:///etc/passwd)");
}

} // namespace vt::test
