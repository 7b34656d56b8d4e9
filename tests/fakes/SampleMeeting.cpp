/*
 * Lays out a fixed list of Korean lines as a two-speaker transcript with word timings. The length
 * in seconds decides how many turns there are, and the list repeats when it runs out.
 */
#include "tests/fakes/SampleMeeting.h"

#include "tests/fakes/FakeTranscriptionServer.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vt::test {

namespace {

// Who says what, in turn: speaker_0 leads, speaker_1 answers.
const char* const sampleLines[] = {
    "안녕하세요, 회의를 시작하겠습니다.",
    "네, 지난주에 정한 일정부터 볼까요?",
    "출시는 다음 달 둘째 주로 잡혀 있습니다.",
    "디자인 검토가 아직 두 건 남아 있어요.",
    "그 두 건은 이번 주 안에 끝낼 수 있을까요?",
    "목요일까지는 마무리하겠습니다.",
    "좋습니다. 다음은 고객 문의 건입니다.",
    "로그인 오류 문의가 지난주보다 줄었습니다.",
    "원인이 뭐였는지 정리해서 공유해 주세요.",
    "네, 오늘 오후에 문서로 올리겠습니다.",
    "파트너사 연동 점검은 누가 맡기로 했죠?",
    "제가 맡고, 준호 님이 같이 보기로 했습니다.",
    "그럼 오늘 정한 것 다시 한 번 정리하겠습니다.",
    "네, 회의록은 제가 보내 드릴게요.",
};

QJsonObject piece(const QString& text, double start, double end, const QString& type, const QString& speaker) {
    return {{QStringLiteral("text"), text},
            {QStringLiteral("start"), start},
            {QStringLiteral("end"), end},
            {QStringLiteral("type"), type},
            {QStringLiteral("speaker_id"), speaker}};
}

} // namespace

// Negative sizes count as zero; at 8,000 bytes a second, 80,000 bytes give 10 s.
double SampleMeeting::secondsOfUpload(qint64 bytes) { return std::max<qint64>(bytes, 0) / (64000.0 / 8); }

QJsonObject SampleMeeting::transcript(double seconds, double spacing) {
    constexpr qsizetype count = sizeof(sampleLines) / sizeof(sampleLines[0]);
    QJsonArray words;
    QStringList said;
    for (qsizetype i = 0;; ++i) {
        const double start = 0.4 + double(i) * spacing;
        // With 20 s and a spacing of 9, turns start at 0.4, 9.4 and 18.4. The last is written
        // whole even if it runs past the end. Spacing must be positive for the loop to end.
        if (i > 0 && start >= seconds) break;
        const QString speaker = i % 2 == 0 ? QStringLiteral("speaker_0") : QStringLiteral("speaker_1");
        // The list has an even 14 lines, so each keeps its speaker when it repeats.
        const QString line = QString::fromUtf8(sampleLines[i % count]);
        said.append(line);
        // Each word takes 0.4 s and the next follows 0.1 s later, ending within the turn.
        const QStringList parts = line.split(u' ');
        double at = start;
        for (qsizetype w = 0; w < parts.size(); ++w) {
            // The space has no duration and sits where the previous word ended.
            if (w > 0) words.append(piece(QStringLiteral(" "), at - 0.1, at - 0.1, QStringLiteral("spacing"), speaker));
            words.append(piece(parts[w], at, at + 0.4, QStringLiteral("word"), speaker));
            // The longest line, nine words, lasts 4.4 s; a smaller spacing would overlap turns.
            at += 0.5;
        }
    }
    return FakeTranscriptionServer::transcript(said.join(u' '), words);
}

} // namespace vt::test
