/*
 * Chooses, stores and checks the instruction text sent with each question to the live assistant.
 * The preferences hold a text only while it differs from the built-in one, so reading falls back
 * to the default whenever the key is absent or blank.
 */
#include "VellumtapeCore/Live/LiveSummaryPrompt.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/TextUnicode.h"

namespace vt {

const QString LiveSummaryPrompt::defaultsKey = QStringLiteral("live.systemPrompt");

const QStringList LiveSummaryPrompt::placeholders = {QStringLiteral("{transcript}"), QStringLiteral("{attendees}"),
                                                     QStringLiteral("{keywords}"), QStringLiteral("{history}"),
                                                     QStringLiteral("{question}")};

// The lines are joined with newlines, so each empty QString gives a blank line. Each of the five
// placeholders occurs here, so missingPlaceholders() returns nothing for this text.
const QString LiveSummaryPrompt::defaultInstructions = QStringList{
    QStringLiteral("당신은 진행 중인 회의의 실시간 받아쓰기를 읽고 참석자를 돕는 어시스턴트입니다. 한국어로, 머리말·설명 없이 답만 씁니다."),
    QStringLiteral("받아쓰기는 자동 음성인식 결과라 오타가 있고 화자 구분이 없습니다. 회의는 아직 진행 중입니다."),
    QString(),
    QStringLiteral("1. 질문에는 두세 문장(길어도 다섯 문장)으로 바로 답하고, 근거가 되는 받아쓰기의 시각을 문장 끝에 [mm:ss] 로 붙입니다."),
    QStringLiteral("2. \"요약\" 을 요청하면 안건마다 한 단락: 첫 줄은 **안건 제목**(굵게), 다음 줄부터 오간 내용·결정·할 일을 서너 문장으로. 단락 사이는 빈 줄 하나, 시간순. 실제로 화제가 바뀌었을 때만 새 단락을 만들고, 마지막이 미결이면 제목 뒤에 \"(논의 중)\"."),
    QStringLiteral("3. 받아쓰기에 없는 내용은 지어내지 않습니다 — \"받아쓰기에 없습니다\" 라고 답하고, 비슷한 언급이 있으면 그것만 짚습니다."),
    QStringLiteral("4. \"방금\", \"아까\" 는 받아쓰기의 마지막 부분을 가리킵니다. \"나\", \"내\" 는 참석자 중 첫 번째(이 앱 사용자)입니다."),
    QStringLiteral("5. 결정·할 일·숫자·이름은 남기고 잡담은 뺍니다. 마크다운은 굵게(**) 만 쓰고, 목록이 필요하면 줄마다 \"- \" 로 시작합니다."),
    QString(),
    QStringLiteral("참석자: {attendees}"),
    QStringLiteral("키워드: {keywords}"),
    QString(),
    QStringLiteral("[시작부터 지금까지의 받아쓰기 — 시간순, 앞의 [mm:ss] 는 녹음 시작 기준 시각]"),
    QStringLiteral("{transcript}"),
    QString(),
    QStringLiteral("[최근 채팅 — 이어지는 질문의 문맥]"),
    QStringLiteral("{history}"),
    QString(),
    QStringLiteral("[질문]"),
    QStringLiteral("{question}"),
}.join(u'\n');

QString LiveSummaryPrompt::instructions(const Preferences& prefs) {
    const std::optional<QString> stored = prefs.stringValue(defaultsKey);
    // Trimming serves only the blank test; the stored text comes back with its own spacing.
    if (stored && !TextUnicode::trimmed(*stored).isEmpty()) return *stored;
    return defaultInstructions;
}

void LiveSummaryPrompt::setInstructions(const QString& text, Preferences& prefs) {
    const QString trimmed = TextUnicode::trimmed(text);
    // The default with an extra newline at its end still counts as the default. Removing the key
    // instead of storing a copy lets such a user follow later changes to the built-in text.
    if (trimmed.isEmpty() || trimmed == TextUnicode::trimmed(defaultInstructions)) prefs.remove(defaultsKey);
    else prefs.set(defaultsKey, text);
}

// The key's presence is enough, since setInstructions() stores neither a blank text nor the
// default.
bool LiveSummaryPrompt::isCustomized(const Preferences& prefs) { return prefs.stringValue(defaultsKey).has_value(); }

QStringList LiveSummaryPrompt::missingPlaceholders(const QString& text) {
    QStringList missing;
    // Exact, case-sensitive search, reported in the order of the list: a text with only
    // {transcript} and {question} gives {attendees}, {keywords}, {history}.
    for (const QString& p : placeholders)
        if (!text.contains(p)) missing.append(p);
    return missing;
}

} // namespace vt
