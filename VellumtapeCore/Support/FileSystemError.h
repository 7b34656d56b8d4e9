/*
 * Pairs a failed file step with a Korean message naming its paths. A factory per kind of step
 * picks the code and the sentence, and causedBy can then add the errno.
 */
#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QString>

namespace vt {

// A failed file-system step of a store (making a folder, moving or copying a file),
// with the paths involved in its message.
class FileSystemError : public CodedError<int> {
public:
    // Unscoped, so an enumerator compares directly with the int from code(). Inside this class the
    // plain names move, copy, sync, write and read mean these enumerators.
    enum Code : int {
        folderCreation = 1,
        move = 2,
        copy = 3,
        sync = 4,
        write = 5,
        read = 6,
    };
    FileSystemError(Code code, QString message) : CodedError<int>(code, std::move(message)) {}

    static FileSystemError makingFolder(const QString& path, const QString& why = {}) {
        return FileSystemError(folderCreation, QStringLiteral("폴더를 만들 수 없습니다: ") + path + suffix(why));
    }
    static FileSystemError moving(const QString& from, const QString& to, const QString& why = {}) {
        return FileSystemError(move, QStringLiteral("파일을 옮길 수 없습니다: ") + from + QStringLiteral(" → ") + to + suffix(why));
    }
    static FileSystemError copying(const QString& from, const QString& to, const QString& why = {}) {
        return FileSystemError(copy, QStringLiteral("파일을 복사할 수 없습니다: ") + from + QStringLiteral(" → ") + to + suffix(why));
    }
    static FileSystemError syncing(const QString& path, const QString& why = {}) {
        return FileSystemError(sync, QStringLiteral("파일을 디스크에 기록할 수 없습니다: ") + path + suffix(why));
    }

    static FileSystemError writing(const QString& path, const QString& why = {}) {
        return FileSystemError(write, QStringLiteral("파일을 저장할 수 없습니다: ") + path + suffix(why));
    }
    static FileSystemError reading(const QString& path, const QString& why = {}) {
        return FileSystemError(read, QStringLiteral("파일을 읽을 수 없습니다: ") + path + suffix(why));
    }

    // The system's error number (errno) of the step that failed; 0 when none is known.
    int systemError() const noexcept { return systemError_; }
    // Returns the same object so that it can be chained in a throw, which copies it before the
    // temporary ends; do not keep the reference. The message stays as it was.
    FileSystemError& causedBy(int err) noexcept {
        systemError_ = err;
        return *this;
    }

private:
    // The cause, whereas code() tells which step failed.
    int systemError_ = 0;
    // "Permission denied" becomes " (Permission denied)"; an empty reason adds nothing, not even
    // brackets.
    static QString suffix(const QString& why) { return why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'; }
};

} // namespace vt
