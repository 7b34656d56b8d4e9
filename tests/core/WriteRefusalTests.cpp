#include "VellumtapeCore/Support/WriteRefusal.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace vt;

// The room left as the user reads it after a failed write: whole kilobytes below a
// megabyte, one decimal above, never below nothing.
TEST(WriteRefusal, RoomLeftIsToldInTheUnitThatFits) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {-1, "0 KB"},
        {1023, "0 KB"},
        {512 * 1024, "512 KB"},
        {1024 * 1024 - 1, "1023 KB"},
        {1024 * 1024, "1.0 MB"},
        {3 * 512 * 1024, "1.5 MB"},
        {qint64(3.2 * 1024 * 1024 * 1024), "3.2 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteRefusal::spaceText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// A failed step says why in the wording of its system error; a step that knows none says
// what its own message says.
TEST(WriteRefusal, AFailedStepIsToldByItsSystemError) {
    FileSystemError readOnly = FileSystemError::writing(QStringLiteral("/x/vellumtape.json"));
    readOnly.causedBy(EROFS);
    EXPECT_EQ(WriteRefusal::why(readOnly), WriteRefusal::why(EROFS));
    EXPECT_EQ(WriteRefusal::why(readOnly), QStringLiteral("읽기 전용 파일 시스템에 있어 쓸 수 없습니다"));
    const FileSystemError unknown = FileSystemError::writing(QStringLiteral("/x/vellumtape.json"), QStringLiteral("짧게 기록됨"));
    EXPECT_EQ(WriteRefusal::why(unknown), QStringLiteral("파일을 저장할 수 없습니다: /x/vellumtape.json (짧게 기록됨)"));
}
