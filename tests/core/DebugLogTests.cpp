#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Logging/LogHygiene.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {
struct FakeClock {
    QDateTime now = QDateTime::fromString(QStringLiteral("2025-03-04T15:30:00.123Z"), Qt::ISODateWithMs);
    DebugLog::Clock fn() {
        return [this] { return now; };
    }
};
} // namespace

TEST(DebugLog, EmptyExportIsHeaderCountBlankAndHint) {
    FakeClock clock;
    DebugLog log(clock.fn(), QStringLiteral("test"), false);
    const QString expected = QStringLiteral(
        "버전 1.0\n"
        "로그 항목 0개 (최근 60분)\n"
        "\n"
        "(링이 비어 있습니다 — 앱을 재시작했다면 시스템 로그를 보세요:\n"
        " journalctl --since \"1 hour ago\" -t com.vellumtape.app)\n");
    EXPECT_EQ(log.exportText({QStringLiteral("버전 1.0")}), expected);
}

TEST(DebugLog, ExportFormatsKoreaTimeAndTraceMarker) {
    FakeClock clock;
    DebugLog log(clock.fn(), QStringLiteral("test"), false);
    log.record(QStringLiteral("녹음 시작"));
    clock.now = clock.now.addMSecs(1500);
    log.trace(QStringLiteral("오디오 제어"));
    const QString expected = QStringLiteral(
        "H1\nH2\n"
        "로그 항목 2개 (최근 60분)\n"
        "구간 2025-03-05 00:30:00.123 ~ 2025-03-05 00:30:01.623 (KST)\n"
        "\n"
        "2025-03-05 00:30:00.123  녹음 시작\n"
        "2025-03-05 00:30:01.623  · 오디오 제어\n");
    EXPECT_EQ(log.exportText({QStringLiteral("H1"), QStringLiteral("H2")}), expected);
}

TEST(DebugLog, PrunesAnHourOnAppendAndCapsAt5000) {
    FakeClock clock;
    DebugLog log(clock.fn(), QStringLiteral("test"), false);
    for (int i = 0; i < 5001; ++i) log.record(QString::number(i));
    ASSERT_EQ(log.entries().size(), 5000);
    EXPECT_EQ(log.entries().first().message, QStringLiteral("1"));

    // Old lines stay until the next append, which prunes only the leading run.
    clock.now = clock.now.addSecs(3601);
    EXPECT_EQ(log.entries().size(), 5000);
    log.record(QStringLiteral("new"));
    ASSERT_EQ(log.entries().size(), 1);

    // A line older than the cutoff behind a newer one (clock went back) stays.
    clock.now = clock.now.addSecs(-7200);
    log.record(QStringLiteral("older"));
    clock.now = clock.now.addSecs(7200);
    log.record(QStringLiteral("latest"));
    // "new" is inside the hour, so "older" behind it is not part of a leading run.
    EXPECT_EQ(log.entries().size(), 3);
}

TEST(LogHygiene, ResponseSummaryTable) {
    struct Case {
        int status;
        QString body;
        QString expected;
    } cases[] = {
        {403, QString(), QStringLiteral("HTTP 403, 0자")},
        {500, QStringLiteral("서버 오류 입니다\n두번째 줄"), QStringLiteral("HTTP 500, 15자")},
        {400, QStringLiteral("\r\n\r\n  bad user kim@quarnix.example 홍길동 here  \nmore"),
         QStringLiteral("HTTP 400, 48자: bad user <email>  here")},
        {502, QStringLiteral("x").repeated(60), QStringLiteral("HTTP 502, 60자: ") + QStringLiteral("x").repeated(40)},
        // graphemes, not UTF-16 units: a flag is one character
        {418, QStringLiteral("\U0001F1F0\U0001F1F7 ok"), QStringLiteral("HTTP 418, 4자: \U0001F1F0\U0001F1F7 ok")},
        {503, QStringLiteral("\u2028\tline after separator\t"), QStringLiteral("HTTP 503, 23자: line after separator")},
    };
    for (const auto& c : cases) EXPECT_EQ(LogHygiene::responseSummary(c.status, c.body), c.expected) << c.body.toStdString();
}
