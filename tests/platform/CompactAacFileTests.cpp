#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/AacTrackFile.h"
#include "VellumtapeCore/Audio/AudioError.h"
#include "Platform/Audio/CompactAacFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/version.h>
}

using namespace vt;

namespace {

struct Box {
    QByteArray path; // e.g. "moov/trak/mdia/minf/stbl/stsz"
    QByteArray body;
};

// The leaf boxes of an MP4 file in order, containers opened; the muxer's "udta" and the
// "mdat" payload's size are left out (the payload itself is compared).
std::vector<Box> leaves(const QByteArray& file) {
    static const QList<QByteArray> containers = {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl"};
    std::vector<Box> out;
    std::function<void(qsizetype, qsizetype, const QByteArray&)> walk = [&](qsizetype at, qsizetype end, const QByteArray& parent) {
        while (at + 8 <= end) {
            const auto u32 = [&](qsizetype i) {
                return quint64(quint8(file[i])) << 24 | quint64(quint8(file[i + 1])) << 16 | quint64(quint8(file[i + 2])) << 8 |
                       quint64(quint8(file[i + 3]));
            };
            quint64 size = u32(at);
            qsizetype header = 8;
            if (size == 1) {
                size = u32(at + 8) << 32 | u32(at + 12);
                header = 16;
            }
            const QByteArray type = file.mid(at + 4, 4);
            if (size < quint64(header) || at + qsizetype(size) > end) {
                out.push_back({parent + type, "<bad size>"});
                return;
            }
            const QByteArray path = parent + type;
            if (containers.contains(type)) walk(at + header, at + qsizetype(size), path + "/");
            else if (type != "udta") out.push_back({path, file.mid(at + header, qsizetype(size) - header)});
            at += qsizetype(size);
        }
    };
    walk(0, file.size(), {});
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Packets {
    std::vector<QByteArray> data;
    std::vector<int64_t> durations;
};

// Packets as an encoder gives them: the first one is the priming (before 0). Their bytes
// are random and never start like an ADTS header (which the muxer refuses).
Packets makePackets(int count, int minSize, int maxSize, int lastDuration, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(minSize, maxSize), byte(0, 255);
    Packets p;
    for (int i = 0; i < count; ++i) {
        QByteArray d(size(rng), Qt::Uninitialized);
        for (auto& c : d) c = char(byte(rng));
        d[0] = 0x21;
        p.data.push_back(d);
        p.durations.push_back(i + 1 == count ? lastDuration : AacEncoder::frameSize);
    }
    return p;
}

template <typename File>
void writePackets(File& file, const Packets& packets) {
    AVPacket* pkt = av_packet_alloc();
    int64_t pts = -AacEncoder::frameSize;
    for (size_t i = 0; i < packets.data.size(); ++i) {
        ASSERT_EQ(av_new_packet(pkt, int(packets.data[i].size())), 0);
        std::memcpy(pkt->data, packets.data[i].constData(), size_t(packets.data[i].size()));
        pkt->pts = pkt->dts = pts;
        pkt->duration = packets.durations[i];
        pkt->flags = AV_PKT_FLAG_KEY;
        pts += pkt->duration;
        file.write(pkt);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    file.finish();
}

} // namespace

// Box for box what the muxer writes for the same packets: the durations and edit list that
// make the file declare its exact length, the sample table's chunks of up to 1 MiB, sizes
// that all match (the table then shrinks to one size), and the codec setup.
TEST(CompactAacFile, WritesTheBoxesTheMuxerWrites) {
    struct Case {
        const char* name;
        int packets, minSize, maxSize, lastDuration;
    };
    const Case cases[] = {
        {"a few packets, a short last one", 12, 150, 400, 384},
        {"several chunks of a megabyte", 5000, 200, 700, 1000},
        {"every packet the same size", 40, 300, 300, 1024},
    };
    const AacEncoder model([](AVPacket*) {});
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Packets packets = makePackets(c.packets, c.minSize, c.maxSize, c.lastDuration, unsigned(c.packets));
        const QString ours = dir.filePath(QStringLiteral("ours.m4a")), muxed = dir.filePath(QStringLiteral("muxed.m4a"));
        {
            CompactAacFile file(ours, model.context());
            writePackets(file, packets);
        }
        {
            AacTrackFile file(muxed, model.context());
            writePackets(file, packets);
        }
        const auto a = leaves(readAll(ours));
        auto b = leaves(readAll(muxed));
        ASSERT_EQ(a.size(), b.size());
        // The sample entry's channel count, after the "stsd" header and the entry's own.
        constexpr qsizetype channelsAt = 32;
        const auto stsd = std::find_if(a.begin(), a.end(), [](const Box& x) { return x.path.endsWith("/stsd"); });
        ASSERT_NE(stsd, a.end());
        ASSERT_GT(stsd->body.size(), channelsAt + 1);
        EXPECT_EQ(quint8(stsd->body[channelsAt]) << 8 | quint8(stsd->body[channelsAt + 1]), model.context()->ch_layout.nb_channels);
#if LIBAVFORMAT_VERSION_MAJOR < 61
        // Before FFmpeg 7 the muxer writes 2 there whatever the count.
        for (Box& x : b)
            if (x.path == stsd->path && x.body.size() > channelsAt + 1) x.body.replace(channelsAt, 2, stsd->body.mid(channelsAt, 2));
#endif
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].path, b[i].path);
            EXPECT_TRUE(a[i].body == b[i].body) << a[i].path.constData() << " differs";
        }
        EXPECT_EQ(QFile::permissions(ours) & 0077, QFileDevice::Permissions());
    }
}

// Real encoded audio read back by another program: exactly the samples written, the priming
// hidden. (FFmpeg decodes a short last frame whole, so the length is whole frames.)
TEST(CompactAacFile, DecodesToTheSamplesWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.m4a"));
    constexpr qint64 length = 141 * AacEncoder::frameSize;
    {
        std::unique_ptr<CompactAacFile> file;
        std::exception_ptr failure;
        AacEncoder encoder([&](AVPacket* p) {
            try {
                file->write(p);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        file = std::make_unique<CompactAacFile>(path, encoder.context());
        std::vector<float> samples(length);
        for (qint64 i = 0; i < length; ++i) samples[size_t(i)] = float(0.3 * std::sin(double(i) * 0.0576));
        encoder.write(samples.data(), length);
        encoder.flush();
        ASSERT_FALSE(failure);
        file->finish();
    }
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.readAllStandardOutput().size(), length * qsizetype(sizeof(float)));
}

TEST(CompactAacFile, RefusesPacketsOutOfOrderAndFailsWhereNoFileCanBeMade) {
    const AacEncoder model([](AVPacket*) {});
    QTemporaryDir dir;
    CompactAacFile file(dir.filePath(QStringLiteral("a.m4a")), model.context());
    AVPacket* pkt = av_packet_alloc();
    ASSERT_EQ(av_new_packet(pkt, 10), 0);
    pkt->pts = -1024;
    pkt->duration = 1024;
    file.write(pkt);
    pkt->pts = 2048; // a gap
    EXPECT_THROW(file.write(pkt), AudioFileError);
    av_packet_free(&pkt);
    EXPECT_THROW(CompactAacFile(dir.filePath(QStringLiteral("missing/a.m4a")), model.context()), AudioFileError);
}
