#pragma once

#include "VellumtapeCore/Support/Error.h"

namespace vt {

// Codes of the "vellumtape" audio error domain that composing and exporting use.
enum class AudioErrorCode {
    noRecordedData = 10, // a range export holds no audio
    exportFailed = 12,   // writing the file failed with every way tried
    noChannel = 13,      // a range export got no stream
    noFiles = 14,        // a plan without placements
    noReadableAudio = 15, // none of the planned files yielded audio
    readerFailed = 16,   // the transcriber's sample reader did not start
    nothingToKeep = 20,  // a trim with no kept range
    noAudioTrack = 21,   // the recording to trim has no audio
    noTrack = 22,        // the trimmed composition could not take a track
    keptNothing = 23,    // the kept ranges hold no recorded audio
    trimFailed = 24,     // writing the trimmed recording failed
    sameAsSource = 25,   // an export would overwrite the recording it reads
    diskFull = 26,       // writing failed for want of space where the file goes
};

class AudioError : public CodedError<AudioErrorCode> {
public:
    explicit AudioError(AudioErrorCode code) : CodedError(code, description(code)) {}
    AudioError(AudioErrorCode code, QString message) : CodedError(code, std::move(message)) {}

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
        case AudioErrorCode::nothingToKeep: return QStringLiteral("남길 구간이 없습니다");
        case AudioErrorCode::noAudioTrack: return QStringLiteral("녹음에서 오디오 트랙을 찾지 못했습니다");
        case AudioErrorCode::noTrack: return QStringLiteral("구간을 담을 트랙을 만들지 못했습니다");
        case AudioErrorCode::keptNothing: return QStringLiteral("남긴 구간에 녹음된 데이터가 없습니다");
        case AudioErrorCode::trimFailed: return QStringLiteral("구간을 뺀 음성 저장에 실패했습니다");
        case AudioErrorCode::sameAsSource: return QStringLiteral("녹음 원본 파일 위에는 저장할 수 없습니다");
        case AudioErrorCode::diskFull: return QStringLiteral("저장 공간이 부족해 음성 파일을 만들지 못했습니다");
        }
        return {};
    }
};

} // namespace vt
