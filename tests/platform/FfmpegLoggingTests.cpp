#include "Platform/Audio/AacFileWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vt;

// An encoder that closes prints its statistics ("Qavg: …") on stderr unless our FFmpeg
// layer has turned FFmpeg's logging down to errors.
TEST(FfmpegLogging, ClosingAnEncoderLeavesStderrQuiet) {
    QTemporaryDir dir;
    std::vector<float> tone(48'000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(double(i) * 0.0576));

    testing::internal::CaptureStderr();
    {
        AacFileWriter writer(dir.filePath("quiet.m4a"));
        writer.write(tone.data(), qint64(tone.size()));
        writer.finish();
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("Qavg"), std::string::npos) << printed;
    EXPECT_EQ(printed, "");
}
