/*
 * Supplies the texts of a speaker-draft request and the switch for the feature. Speaker ids become
 * numbered labels, utterances become time-stamped lines under whatever label function is passed
 * in, and a long transcript loses its middle. The instruction text and the placeholder list belong
 * together, since the list names the tokens that the text contains.
 */
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/TextUnicode.h"

#include <cmath>

namespace vt {

const QStringList& SpeakerDraftPrompt::placeholders() {
    static const QStringList list{QStringLiteral("{transcript}"), QStringLiteral("{attendees}"),
                                  QStringLiteral("{keywords}"), QStringLiteral("{labels}"), QStringLiteral("{fixed}")};
    return list;
}

// The JSON keys asked for at the end are the ones SpeakerDraftParser::sanitize reads, and the word
// UNKNOWN is one that acceptedName refuses, so a change of either here needs the same change
// there. The string is built on the first call and shared by reference afterwards.
const QString& SpeakerDraftPrompt::defaultInstructions() {
    static const QString text = QString::fromUtf8(R"INSTR(
아래는 ElevenLabs Scribe 가 만든 한국어 회의 녹취록이다. 화자는 익명 라벨로만 표시돼 있다.
라벨마다 실제 이름을 배치하고, 그렇게 판단한 근거를 남겨라.

회사 맥락: 라벤토(디자인 SaaS). 제품은 토르벨, 핀다로, 누벨카.

[1. 화자 복원 — 배제법으로 푸는 문제다]
사람은 회의에서 자기 이름을 잘 말하지 않는다. 그래서 "자기 이름을 말한 사람"을 찾으면 아무도 못 찾는다.
대신 이 순서로 푼다.

먼저 대화에 등장하는 모든 사람 이름을 모은다. 호칭(OO님), 지칭, 언급을 전부 긁어모으라.
그다음 그 이름들을 화자 라벨에 배치한다. 단서는 대부분 배제형이다.

- 화자1이 "김영희 님은"이라고 부르면 → 화자1은 김영희가 아니다. 그리고 김영희는 그 자리에 있을 가능성이 높다
- 이름이 나오는 것과 그 이름의 사람이 말하는 것은 별개다. 여기서 오인이 가장 많이 난다
  · 발화 안에 이름이 있으면 그 화자는 오히려 그 사람이 아니다
  · 이름 다음에 말하는 화자도 그 사람이 아닐 수 있다.
    "호명 직후 화자 = 불린 사람"은 발언권을 실제로 넘긴 경우에만 적용한다
    적용 O: "홍길동님 준비해 오셨으니까" → 곧바로 발표가 시작됨 (넘겼고 받았다)
    적용 X: "아까 홍길동님이 말한 대로" → 다음 화자는 그냥 이어 말하는 사람이다 (언급일 뿐)
  · 그 자리에 없는 제3자, 고객사·팀·제품 이름은 화자 후보가 아니다
- 질문 → 답변 구조, 정보 보유 주체, 화제 전환권도 같이 본다

참석자 수와 등장 이름 수가 비슷하면 배제만으로 상당수 확정된다. 4명 중 3명이 배제되면 나머지는 자동으로 결정된다.
배제법으로 좁혀진 합리적 추정은 채택하라. 근거를 evidence 에 적으면 된다.
단, 단서가 전혀 없는 화자만 정확히 "UNKNOWN" 다섯 글자로 쓴다. UNKNOWN_A 같은 변형은 금지다.

[2. 후보 이름 — 사용자가 회의 전에 적은 참석자]
{attendees}

이 목록은 캘린더 일정이나 사내 디렉터리에서 온 것이라 **표기가 정확하다.**
화자에 이 목록의 이름을 배치할 때는 여기 적힌 표기를 글자 그대로 쓴다.
다만 이 목록이 정답은 아니다 — 참석자로 적혔지만 한 마디도 안 한 사람이 있고,
적히지 않았지만 회의에 들어온 사람도 있다. 녹취의 단서가 목록과 어긋나면 녹취를 따르고,
그 사실을 evidence 에 적는다. 목록이 비어 있으면 녹취에서만 이름을 모은다.

키워드(회의 주제·고유명사 참고): {keywords}

[3. 이미 확정된 화자]
{fixed}

사용자가 직접 붙인 이름이다. 이 배치는 **바꾸지 말고 그대로 두라.** 나머지 화자를
푸는 단서로 쓴다 — 확정된 이름은 다른 화자의 후보에서 빠진다.

[4. 근거 작성법]
evidence 는 화자마다 2~3문장으로 쓴다. 사용자는 이걸 읽고 맞다/틀리다를 판단하므로
결론이 아니라 판단 과정을 남겨야 한다. 세 가지를 담는다.

· 이 화자가 회의에서 무엇을 한 사람인가 — 역할과 발언 성격
  (예: "회의를 열고 안건을 배분함", "제품 스펙을 캐묻는 쪽", "일정과 리소스를 답하는 쪽")
· 왜 그 이름인가 — 근거가 된 실제 표현을 짧게 인용
· 얼마나 확실한가 — 직접 단서인지, 다른 화자가 전부 배제돼서 남은 자리인지

UNKNOWN 인 화자도 반드시 evidence 를 쓴다. 이름을 못 찾았을수록
"무엇을 한 사람인지"가 사용자가 채워 넣을 유일한 실마리다.

[5. 참석자 확정]
실명이 확정된 사람만 participants 에 넣는다. UNKNOWN 은 절대 넣지 마라. 한 명도 못 찾았으면 빈 배열로 둔다.
회의 중 언급만 된 사람(그 자리에 없는 사람)은 넣지 않는다.
순서는 주최자 먼저, 나머지는 첫 발언 순. 존칭은 붙이지 않는다.

확정할 수 없는 것이 있으면 uncertainNotes 에 한두 문장으로 적는다.

감지된 화자 라벨: {labels}
이 라벨에만 답하라. 목록에 없는 라벨을 지어내지 마라.

출력은 아래 JSON 만. 코드펜스 금지, 앞뒤 설명 금지.
{"participants":["이름"],"mapping":{"화자1":"이름 또는 UNKNOWN"},"evidence":{"화자1":"근거 2~3문장"},"uncertainNotes":""}

---녹취록---
{transcript})INSTR").mid(1); // the raw literal starts with a line feed after its opening
    return text;
}

// A repeated id would keep its last position: for a, b, a the result is a → 화자3 and b → 화자2, and
// 화자1 is missing.
QHash<QString, QString> SpeakerDraftPrompt::labels(const QStringList& speakerIds) {
    QHash<QString, QString> map;
    for (qsizetype i = 0; i < speakerIds.size(); ++i)
        map.insert(speakerIds[i], QStringLiteral("화자") + QString::number(i + 1));
    return map;
}

qint64 SpeakerDraftPrompt::wholeSeconds(double seconds) {
    // Tested before the conversion below, because turning a NaN or an out-of-range double into an
    // integer is undefined. The cap serves the same end for huge values.
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    constexpr double cap = 1e10;
    return qint64(std::round(std::min(seconds, cap)));
}

QString SpeakerDraftPrompt::transcriptText(const QList<Utterance>& utterances,
                                           const std::function<QString(const QString&)>& label) {
    QStringList lines;
    lines.reserve(utterances.size());
    for (const Utterance& u : utterances) {
        const qint64 t = wholeSeconds(u.start);
        // A start of 3725.4 s gives t = 3725 and so [01:02:05]. Two digits are a minimum, so 100
        // hours prints as 100. Label and text are appended after the arg calls, which leaves a
        // "%1" spoken in an utterance untouched.
        lines.append(QStringLiteral("[%1:%2:%3] ")
                         .arg(t / 3600, 2, 10, QLatin1Char('0'))
                         .arg((t % 3600) / 60, 2, 10, QLatin1Char('0'))
                         .arg(t % 60, 2, 10, QLatin1Char('0')) +
                     label(u.speakerId) + QStringLiteral(": ") + u.text);
    }
    return lines.join(QLatin1Char('\n'));
}

QString SpeakerDraftPrompt::trimmed(const QString& text, int limit) {
    const QStringList chars = TextUnicode::graphemes(text);
    const qsizetype n = chars.size();
    if (limit >= n) return text;
    // Both divisions round down, so the two parts together never exceed a positive limit: 9 gives
    // 5 and 3. Cutting by graphemes keeps a composed character whole.
    const qsizetype headCount = qsizetype(limit) * 6 / 10;
    const qsizetype tailCount = qsizetype(limit) * 4 / 10;
    QString head = chars.mid(0, headCount).join(QString());
    QString tail = chars.mid(n - tailCount).join(QString());
    // The head loses its last, possibly partial line and the tail everything up to its first line
    // feed. A part without a line feed stays cut in mid-line. The marker brings its own blank
    // lines and isn't counted in the limit.
    const qsizetype lastBreak = head.lastIndexOf(QLatin1Char('\n'));
    if (lastBreak >= 0) head.truncate(lastBreak);
    const qsizetype firstBreak = tail.indexOf(QLatin1Char('\n'));
    if (firstBreak >= 0) tail = tail.mid(firstBreak + 1);
    return head + middleMarker() + tail;
}

bool SpeakerDraftSettings::isEnabled(const Preferences& prefs) {
    // A missing key has to be told apart from a stored false, as toBool on a missing value would
    // switch the feature off.
    if (!prefs.contains(QLatin1String(key))) return true;
    return prefs.value(QLatin1String(key)).toBool();
}

} // namespace vt
