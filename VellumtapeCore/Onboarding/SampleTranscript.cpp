/*
 * Holds the canned meetings as tables built on first use and handed out by reference, and turns a
 * list of lines into a speech-to-text reply. The conversion splits each line at its spaces and
 * deals out the line's time span word by word. Speaker ids come from one helper, so the lines and
 * the speaker draft must keep using the same "speaker_N" form.
 */
#include "VellumtapeCore/Onboarding/SampleTranscript.h"

#include <QTextBoundaryFinder>

namespace vt {

namespace {

SampleLine line(int speaker, const char* text, double start, double end) {
    return {QStringLiteral("speaker_") + QString::number(speaker), QString::fromUtf8(text), start, end};
}

// Length in user-perceived characters, not code units.
int graphemes(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

} // namespace

const QList<SampleLine>& SampleTranscriptLines::all() {
    // The times follow the audio: 0.6 s of silence lies between two lines, and the last line ends
    // at 20.369, inside audioDuration. A changed line needs matching audio.
    static const QList<SampleLine> lines{
        line(0, "지금 보시는 건 튜토리얼 회의록입니다. 실제로 녹음된 대화가 아닙니다.", 0.4, 5.38),
        line(1, "말한 사람마다 이름과 색이 따로 붙습니다.", 5.98, 10.154),
        line(0, "왼쪽 시간은 녹음이 시작된 지점부터 잰 것입니다.", 10.754, 14.235),
        line(1, "여기까지가 튜토리얼입니다. 창을 닫으면 사라집니다.", 14.835, 20.369),
    };
    return lines;
}

ScribeResponse SampleTranscript::responseFrom(const QList<SampleLine>& lines) {
    ScribeResponse response;
    QStringList texts;
    for (const SampleLine& l : lines) {
        texts << l.text;
        const QStringList pieces = l.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int total = 0;
        for (const QString& p : pieces) total += graphemes(p);
        double t = l.start;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // A spacing item carries no times and exists only inside a line; between two lines the
            // words follow each other directly, though the joined text has a space there.
            if (i > 0)
                response.words.append({QStringLiteral(" "), std::nullopt, std::nullopt, QStringLiteral("spacing"), l.speaker});
            // For the second tutorial line the pieces measure 2, 4, 3, 2, 2 and 5, a total of 18
            // over 4.174 s. The first word gets 4.174 * 2 / 18 = 0.464 s and runs from 5.98 to
            // about 6.444, where the next begins. Spaces take no share, so the last word ends at
            // the line's end, up to rounding. The test of total avoids a division by zero.
            const double end = total > 0 ? t + (l.end - l.start) * graphemes(pieces[i]) / total : t;
            response.words.append({pieces[i], t, end, QStringLiteral("word"), l.speaker});
            t = end;
        }
    }
    response.text = texts.join(QLatin1Char(' '));
    return response;
}

const ScribeResponse& SampleTranscript::response() {
    static const ScribeResponse built = responseFrom(lines());
    return built;
}

const QList<SampleLine>& ShotTranscriptLines::all() {
    static const QList<SampleLine> lines{
        line(0, "다음 주 배너 교체 건인데, 디자인은 수요일까지 나온다고 했어요.", 0.4, 4.3),
        line(1, "그럼 QA는 목요일 오전에 잡으면 되겠네요.", 4.7, 8.2),
        line(0, "네, 대신 문구는 오늘 중에 확정해서 넘겨 주셔야 해요.", 8.6, 12.4),
        line(1, "문구는 초안이 두 개 있어서, 오후에 골라서 공유할게요.", 12.8, 16.5),
        line(0, "좋아요. 그럼 배포는 금요일 오전으로 잡고 갑시다.", 16.9, 20.6),
    };
    return lines;
}

const QList<SampleLine>& ShotTranscriptLines::preview() {
    // Entries do not pair one to one with all(): the first covers 0.4 to 8.2, the span of the
    // first two lines there.
    static const QList<SampleLine> lines{
        line(0, "다음 주 배너 교대 건인데 디자이는 수요일까지 나온다 그랬어요. 어 그럼 큐 에이 목요일 오전에 잡으면 되나요? 네네",
             0.4, 8.2),
        line(0, "그쵸", 8.6, 9.5),
        line(0, "네 대신 문구는 오늘 중에 확장해서 넘겨주셔야 되는데 초안이 두개 있어가지고 오후에 골라서 고유하겠습니다 라고",
             9.5, 14.6),
        line(0, "[미인식 발화]", 14.6, 17.4),
        line(0, "좋아요 그럼 배보는 금요일 오전으로 잡고 가시죠. 네 그렇고맙습니다.", 17.4, 21.1),
    };
    return lines;
}

const SpeakerDraft& ShotTranscriptLines::speakerDraft() {
    static const SpeakerDraft draft = [] {
        SpeakerDraft d;
        d.names = {{QStringLiteral("speaker_0"), QStringLiteral("정가온")}, {QStringLiteral("speaker_1"), QStringLiteral("류새봄")}};
        // The evidence for speaker_0 quotes the last line of all() word for word, so a change to
        // that line has to be made here too.
        d.evidence = {
            {QStringLiteral("speaker_0"),
             QStringLiteral("안건을 꺼내고 날짜를 확정하는 쪽이다. \"배포는 금요일 오전으로 잡고 갑시다\" 처럼 결정을 닫는 말을 "
                            "혼자 하고, 상대에게 문구 확정을 요청한다. 참석자 두 사람 중 회의를 주재하는 자리로 보인다.")},
            {QStringLiteral("speaker_1"),
             QStringLiteral("요청을 받아 일정을 잡고 산출물을 넘기는 쪽이다. QA 시각을 스스로 제안하고 문구 초안을 갖고 있다고 "
                            "답한다. 남은 참석자가 한 명뿐이라 배제법으로도 같은 사람이 남는다.")}};
        d.participants = {QStringLiteral("정가온"), QStringLiteral("류새봄")};
        d.notes = QStringLiteral("참석자 두 사람이 모두 녹취에 나옵니다.");
        return d;
    }();
    return draft;
}

} // namespace vt
