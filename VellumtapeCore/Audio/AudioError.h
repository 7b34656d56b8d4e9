#pragma once

#include "Support/Error.h"

namespace vt {

// Codes of the "vellumtape" audio error domain that composing and exporting use.
enum class AudioErrorCode {
    noRecordedData = 10, // a range export holds no audio
    exportFailed = 12,   // writing the file failed with every way tried
    noChannel = 13,      // a range export got no stream
    noFiles = 14,        // a plan without placements
    noReadableAudio = 15, // none of the planned files yielded audio
    readerFailed = 16,   // the transcriber's sample reader did not start
};

class AudioError : public CodedError<AudioErrorCode> {
public:
    explicit AudioError(AudioErrorCode code) : CodedError(code, description(code)) {}

    static constexpr const char* domain = "vellumtape";
    int numericCode() const { return int(code()); }

    static QString description(AudioErrorCode code) {
        switch (code) {
        case AudioErrorCode::noRecordedData: return QStringLiteral("선택한 구간에 녹음된 데이터가 없습니다");
        case AudioErrorCode::exportFailed: return QStringLiteral("구간 내보내기 실패");
        case AudioErrorCode::noChannel: return QStringLiteral("전사할 채널이 선택되지 않았습니다");
        case AudioErrorCode::noFiles: return QStringLiteral("합칠 파일이 없습니다");
        case AudioErrorCode::noReadableAudio: return QStringLiteral("고른 파일에서 오디오를 읽지 못했습니다");
        case AudioErrorCode::readerFailed: return QStringLiteral("오디오를 읽지 못했습니다");
        }
        return {};
    }
};

} // namespace vt
