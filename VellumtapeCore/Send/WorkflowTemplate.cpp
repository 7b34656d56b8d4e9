/*
 * Supplies the texts of the workflow guide and a ready-to-import copy of the example workflow. The
 * sample input and the variables table describe the same imaginary meeting, so a value changed in
 * one has to be changed in the other. The example is read from a bundled file, checked as UTF-8
 * and given a fresh webhook path on each call.
 */
#include "VellumtapeCore/Send/WorkflowTemplate.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QStringDecoder>
#include <QUuid>

namespace vt {

QString WorkflowTemplate::sampleEmail() { return QStringLiteral("you@") + Config::organisationDomain(); }

// The doubled backslashes leave a literal \n inside the JSON string, which keeps the sample valid
// JSON. arg fills %1, so any further percent-digit pair added to the text would count as a
// placeholder too.
QString WorkflowTemplate::exampleInput() {
    return QString::fromUtf16(
               u"{\n"
               u"  \"transcript_text\": \"녹음: 2026-08-25 14:00 ~ 15:12\\n참석자: 정가온, 류새봄\\n\\n[00:12] 정가온: 지난주 배포 건부터 볼게요.\",\n"
               u"  \"utterances\": [{ \"speaker\": \"정가온\", \"start\": 12.3, \"end\": 18.9, \"text\": \"지난주 배포 건부터 볼게요.\" }],\n"
               u"  \"capture_start\": \"2026-08-25T14:00:00+09:00\",\n"
               u"  \"capture_end\": \"2026-08-25T15:12:40+09:00\",\n"
               u"  \"attendees\": [\"정가온\", \"류새봄\"],\n"
               u"  \"keywords\": [\"배포\", \"마이그레이션\"],\n"
               u"  \"event_title\": \"주간 배포 싱크\",\n"
               u"  \"user_email\": \"%1\",\n"
               u"  \"app_version\": \"1.1.0\"\n"
               u"}")
        .arg(sampleEmail());
}

// The derived values follow from exampleInput: 14:00:00 to 15:12:40 is 4360 seconds, shown as 73
// rounded minutes.
QString WorkflowTemplate::variablesTable() {
    const QString email = QStringLiteral("\"") + sampleEmail() + QStringLiteral("\"");
    return QString::fromUtf16(
               u"title            \"주간 배포 싱크\"            (일정 없으면 \"회의\")\n"
               u"headline         \"『주간 배포 싱크』 8월 25일 14:00 회의록\"\n"
               u"date_text        \"2026년 8월 25일 (화)\"      date \"2026-08-25\"  weekday \"화\"\n"
               u"time_range       \"14:00 ~ 15:12\"            start_time / end_time / start_time_full \"14:00:00\"\n"
               u"datetime_text    \"2026년 8월 25일 (화) 14:00 ~ 15:12\"\n"
               u"duration_text    \"1시간 12분 40초\"           duration_minutes 73  duration_seconds 4360\n"
               u"attendees_text   \"정가온, 류새봄\"            keywords_text \"배포, 마이그레이션\"  speakers_text (발화한 사람)\n"
               u"transcript_plain \"정가온: 지난주 배포 건부터 볼게요.\\n류새봄: …\"   (화자: 내용)\n"
               u"transcript_timestamped \"[00:12] 정가온: …\"   transcript_only (내용만)   transcript_text (앱 원문)\n"
               u"utterances[]     + time \"00:12\", line \"[00:12] 정가온: …\"   utterance_count  char_count\n"
               u"file_base        \"회의 2026-08-25 1400\"      filename_txt / filename_md\n"
               u"user_email       %1")
               .arg(email.size() >= 27 ? email + QLatin1Char(' ') : email.leftJustified(27)) +
           QStringLiteral("user_id \"you\"       app_version");
}

} // namespace vt

namespace vt {

std::optional<QString> BundledResource::workflowExampleJSON() {
    return workflowExampleJSON(path(QString::fromLatin1(WorkflowTemplate::resourceName)));
}

// Gives nullopt when there is no path, the file can't be read or its bytes are not valid UTF-8.
// The text is not parsed as JSON.
std::optional<QString> BundledResource::workflowExampleJSON(const std::optional<QString>& file) {
    if (!file) return std::nullopt;
    const std::optional<QByteArray> bytes = readRegularFile(*file);
    if (!bytes) return std::nullopt;
    // Stateless makes a sequence cut off at the end of the file count as an error instead of being
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError means something only after it.
    QString text = decoder(*bytes);
    if (decoder.hasError()) return std::nullopt;
    // A new identifier per call keeps two imported copies from sharing a webhook path. Within one
    // copy every placeholder gets the same path.
    const QString webhookPath = QStringLiteral("vellumtape-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    text.replace(QString::fromLatin1(WorkflowTemplate::placeholder), webhookPath);
    return text;
}

} // namespace vt
