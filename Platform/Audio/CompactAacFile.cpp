/*
 * Writes an M4A file front to back: a fixed head, the packets' bytes as they come, and the index
 * after them. Bytes pass through put() into a buffer that flush() empties to disk, while write()
 * notes packet sizes, runs of equal durations and chunk positions. offset_ counts buffered bytes
 * too, so a chunk's position is known before its bytes reach the disk. finish() has writeMoov()
 * turn these notes into nested boxes, then goes back to fill in the "mdat" size, which the head
 * left at 0.
 */
#include "Platform/Audio/CompactAacFile.h"

#include "Platform/Audio/AacEncoder.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vt {

namespace {

constexpr size_t bufferSize = 1 << 20;
constexpr int64_t chunkLimit = 1 << 20; // bytes of samples in one chunk, as the muxer groups them
// The first duration that takes the 64-bit boxes: 2147483646 samples still go into 32 bits,
// 2147483647 no longer do.
constexpr int64_t version1From = std::numeric_limits<int32_t>::max();

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

CompactAacFile::CompactAacFile(const QString& path, const AVCodecContext* encoder) : path_(path) {
    if (encoder->extradata && encoder->extradata_size > 0)
        config_ = QByteArray(reinterpret_cast<const char*>(encoder->extradata), encoder->extradata_size);
    bitRate_ = encoder->bit_rate;
    channels_ = encoder->ch_layout.nb_channels;
    sampleRate_ = encoder->sample_rate;
    // The sample entry holds the rate as 16.16 fixed point, so whole Hz have 16 bits: 48000 fits,
    // 96000 does not. Checked before the open, so that a refused setup leaves a file already at
    // this path untouched.
    if (sampleRate_ <= 0 || sampleRate_ > 0xffff || channels_ <= 0 || config_.size() > 0xffff)
        throwAudioFileError(AudioFileError::fileCreation, QStringLiteral("codec setup"));
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throwAudioFileError(AudioFileError::fileCreation, path + QStringLiteral(": ") + errnoText(errno));
    // A constructor that throws gets no destructor call, so the descriptor and the new file are
    // cleaned up here.
    try {
        makePrivateFile(path); // a recorded meeting: the owner's alone (0600), also when it was there before
        buffer_.reserve(bufferSize);
        static const uint8_t head[] = {
            0, 0, 0, 28, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 2, 0, 'M', '4', 'A', ' ', 'i', 's', 'o', 'm', 'i', 's', 'o', '2',
            0, 0, 0, 8,  'f', 'r', 'e', 'e', // room for a 64-bit "mdat" size
            0, 0, 0, 0,  'm', 'd', 'a', 't'};
        put(head, sizeof head);
        // The head is 28 + 8 + 8 = 44 bytes, so this is 36; the "free" box starts at 28 and the
        // audio at 44.
        mdatStart_ = offset_ - 8;
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        QFile::remove(path);
        throw;
    }
}

// What is still in the buffer is dropped, and no index is written.
CompactAacFile::~CompactAacFile() {
    if (fd_ >= 0) ::close(fd_);
}

// May write to disk and throw: the buffer is emptied as soon as it holds 1 MiB or more.
void CompactAacFile::put(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    offset_ += int64_t(size);
    if (buffer_.size() >= bufferSize) flush(AudioFileError::writing);
}

// `code` is the error to report, since both writing packets and finishing end up here.
void CompactAacFile::flush(int code) {
    // Written in order from the start: the file's offset is where the buffer goes.
    int err = 0;
    if (!writeAll(fd_, reinterpret_cast<const char*>(buffer_.data()), qint64(buffer_.size()), err))
        throwAudioFileError(AudioFileError::Code(code), path_ + QStringLiteral(": ") + errnoText(err));
    // Keeps the capacity, so the next packets reuse the same memory.
    buffer_.clear();
}

// A packet is checked before it enters the index, so a refused one adds nothing to the tables or
// the file.
void CompactAacFile::write(const AVPacket* packet) {
    if (fd_ < 0 || finished_) throwAudioFileError(AudioFileError::writing, QStringLiteral("file already finished"));
    if (sizes_.empty()) {
        // The edit list starts at -firstPts_ in the media, which must not be negative: a first
        // time of -1024 gives 1024.
        if (packet->pts > 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("audio starts late"));
        firstPts_ = nextPts_ = packet->pts;
    }
    // The index stores durations but no start times, so a gap or overlap could not be expressed.
    // Sizes are kept in 16 bits, durations and the packet count in 32.
    if (packet->pts != nextPts_ || packet->size <= 0 || packet->size > 0xffff || packet->duration <= 0 ||
        packet->duration > std::numeric_limits<uint32_t>::max() || sizes_.size() >= std::numeric_limits<uint32_t>::max())
        throwAudioFileError(AudioFileError::writing, QStringLiteral("unexpected packet"));
    nextPts_ += packet->duration;

    // A chunk stays under the limit unless one packet alone reaches it: with 1048000 bytes in it,
    // a packet of 600 would make 1048600, past 1048576, and opens the next one.
    if (chunks_.empty() || chunkBytes_ + packet->size >= chunkLimit) {
        // A "sample" of the index is a whole packet. offset_ is still the place of this packet's
        // first byte, so this has to come before put().
        chunks_.push_back({uint32_t(sizes_.size()), offset_});
        chunkBytes_ = 0;
    }
    chunkBytes_ += packet->size;
    const auto duration = uint32_t(packet->duration);
    // Durations of 1024, 1024, 1024 and 500 become the runs (3, 1024) and (1, 500).
    if (!durations_.empty() && durations_.back().second == duration) ++durations_.back().first;
    else durations_.push_back({1, duration});
    sizes_.push_back(uint16_t(packet->size));
    totalBytes_ += uint64_t(packet->size);
    put(packet->data, size_t(packet->size));
}

namespace {

// Big-endian fields and boxes whose sizes are filled in at their end.
class Boxes {
public:
    explicit Boxes(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v >> 8)), u8(uint8_t(v)); }
    void u24(uint32_t v) { u8(uint8_t(v >> 16)), u16(uint16_t(v)); }
    void u32(uint32_t v) { u16(uint16_t(v >> 16)), u16(uint16_t(v)); }
    void u64(uint64_t v) { u32(uint32_t(v >> 32)), u32(uint32_t(v)); }
    // The array's fifth byte is the literal's closing zero, which is left out.
    void tag(const char (&t)[5]) { out_.insert(out_.end(), t, t + 4); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    void bytes(const QByteArray& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // Returns the box's position as an index, which stays valid when the vector grows; end() needs
    // it once the content is complete.
    size_t begin(const char (&t)[5]) {
        const size_t at = out_.size();
        u32(0);
        tag(t);
        return at;
    }
    size_t full(const char (&t)[5], uint8_t version, uint32_t flags = 0) {
        const size_t at = begin(t);
        u8(version);
        u24(flags);
        return at;
    }
    // The size counts the box's own 8 bytes of size and name, so an empty box gets 8.
    void end(size_t at) {
        const auto size = uint32_t(out_.size() - at);
        for (int i = 0; i < 4; ++i) out_[at + size_t(i)] = uint8_t(size >> (24 - 8 * i));
    }
    // An MPEG-4 descriptor's tag and length, the length in four bytes.
    void descriptor(uint8_t t, uint32_t length) {
        u8(t);
        // Seven bits a byte, the high bit saying that another byte follows: 200 becomes 80 80 81
        // 48 in hex.
        for (int i = 3; i > 0; --i) u8(uint8_t((length >> (7 * i)) | 0x80));
        u8(uint8_t(length & 0x7f));
    }
    void matrix() {
        // The identity: 1.0 is 0x10000 in 16.16 fixed point, and 0x40000000 in the last column's
        // 2.30.
        const uint32_t m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m) u32(v);
    }
    // Creation and modification times (none) and, for the movie and the media, the time scale.
    void times(uint8_t version) { zeros(version ? 16 : 8); }
    // The version has to be the one given to full(), as a reader takes the field's width from
    // there.
    void duration(uint8_t version, uint64_t d) { version ? u64(d) : u32(uint32_t(d)); }

private:
    std::vector<uint8_t>& out_;
};

} // namespace

// Built in memory because each box's size is filled in after its content. Runs once the last
// packet is in, since it reads the finished tables.
void CompactAacFile::writeMoov() {
    // The whole track, the priming included (the media's length), and what the edit list
    // shows of it (the audio's length).
    const uint64_t media = uint64_t(nextPts_ - firstPts_);
    // Packets from -1024 to 2048 give a media length of 3072 and a shown length of 2048.
    const uint64_t shown = uint64_t(nextPts_);
    const uint32_t samples = uint32_t(sizes_.size());
    // Durations past 32 bits (over 12 hours) take the boxes' 64-bit version.
    const uint8_t shownVersion = shown < uint64_t(version1From) ? 0 : 1;
    const uint8_t mediaVersion = media < uint64_t(version1From) ? 0 : 1;
    // Offsets rise from chunk to chunk, so the last one decides for the whole table. Testing its
    // end rather than its start can choose 64 bits slightly early, which does no harm.
    const bool co64 = !chunks_.empty() && uint64_t(chunks_.back().offset) + chunkBytes_ > 0xffffffffull;

    std::vector<uint8_t> out;
    Boxes b(out);
    const auto moov = b.begin("moov");
    {
        const uint8_t v = shownVersion;
        const auto mvhd = b.full("mvhd", v);
        b.times(v);
        // The movie uses the media's time scale, so sample counts go into the movie, track and
        // edit list boxes without conversion.
        b.u32(uint32_t(sampleRate_));
        b.duration(v, shown);
        b.u32(0x00010000); // rate
        b.u16(0x0100);     // volume
        b.zeros(10);
        b.matrix();
        b.zeros(24);
        b.u32(2); // next track id
        b.end(mvhd);
    }
    const auto trak = b.begin("trak");
    {
        const uint8_t v = shownVersion;
        const auto tkhd = b.full("tkhd", v, 3); // enabled, in the movie
        b.times(v);
        b.u32(1); // track id
        b.u32(0);
        b.duration(v, shown);
        b.zeros(8);
        b.u16(0);      // layer
        b.u16(1);      // alternate group
        b.u16(0x0100); // volume
        b.u16(0);
        b.matrix();
        b.u32(0); // width
        b.u32(0); // height
        b.end(tkhd);
    }
    {
        const auto edts = b.begin("edts");
        const uint8_t v = shownVersion;
        const auto elst = b.full("elst", v);
        b.u32(1);
        b.duration(v, shown);
        b.duration(v, uint64_t(-firstPts_)); // the media time where the audio starts
        b.u32(0x00010000);                   // rate 1
        b.end(elst);
        b.end(edts);
    }
    const auto mdia = b.begin("mdia");
    {
        const uint8_t v = mediaVersion;
        const auto mdhd = b.full("mdhd", v);
        b.times(v);
        b.u32(uint32_t(sampleRate_));
        b.duration(v, media);
        b.u16(0x55c4); // language "und"
        b.u16(0);
        b.end(mdhd);
    }
    {
        const auto hdlr = b.full("hdlr", 0);
        b.u32(0);
        b.tag("soun");
        b.zeros(12);
        b.bytes(QByteArrayLiteral("SoundHandler"));
        b.u8(0);
        b.end(hdlr);
    }
    const auto minf = b.begin("minf");
    {
        const auto smhd = b.full("smhd", 0);
        b.u32(0);
        b.end(smhd);
        const auto dinf = b.begin("dinf");
        const auto dref = b.full("dref", 0);
        b.u32(1);
        const auto url = b.full("url ", 0, 1); // the data is in this file
        b.end(url);
        b.end(dref);
        b.end(dinf);
    }
    const auto stbl = b.begin("stbl");
    {
        const auto stsd = b.full("stsd", 0);
        b.u32(1);
        const auto mp4a = b.begin("mp4a");
        b.zeros(6);
        b.u16(1); // data reference
        b.zeros(8);
        b.u16(uint16_t(channels_)); // channels
        b.u16(16); // bits per sample
        b.u32(0);
        b.u32(uint32_t(sampleRate_) << 16);
        const auto esds = b.full("esds", 0);
        // The 5 is a descriptor's own head: one byte of tag and four of length.
        const uint32_t specific = config_.isEmpty() ? 0 : uint32_t(5 + config_.size());
        // Lengths leave out the descriptor's own head but include nested ones. With a 2-byte
        // setup, `specific` is 7 and this is 3 + 5 + 13 + 7 + 5 + 1 = 34. A field added below must
        // be added to these sums too.
        b.descriptor(0x03, 3 + 5 + 13 + specific + 5 + 1);
        b.u16(1); // the track's id
        b.u8(0);
        b.descriptor(0x04, 13 + specific);
        b.u8(0x40); // MPEG-4 audio
        b.u8(0x15); // an audio stream
        b.u24(0);   // decoder buffer size: not known
        // Bits per second over the whole media: 16000 bytes in 48000 samples at 48 kHz give
        // 128000. Multiplying first keeps the precision.
        const uint64_t average = media ? totalBytes_ * 8 * uint64_t(sampleRate_) / media : 0;
        // The maximum rate: the encoder's declared one, raised to the average where that is higher
        // or none was declared.
        b.u32(uint32_t(std::max<uint64_t>(uint64_t(std::max<int64_t>(0, bitRate_)), average)));
        b.u32(uint32_t(average));
        if (specific) {
            b.descriptor(0x05, uint32_t(config_.size()));
            b.bytes(config_);
        }
        b.descriptor(0x06, 1);
        b.u8(0x02);
        b.end(esds);
        b.end(mp4a);
        b.end(stsd);
    }
    {
        const auto stts = b.full("stts", 0);
        b.u32(uint32_t(durations_.size()));
        for (const auto& [count, duration] : durations_) {
            b.u32(count);
            b.u32(duration);
        }
        b.end(stts);
    }
    {
        // A row where the samples per chunk change.
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        // Chunks count from 1, and the last one ends at the total. Chunks of 3000, 3000 and 1200
        // packets give the rows (1, 3000) and (3, 1200).
        for (size_t c = 0; c < chunks_.size(); ++c) {
            const uint32_t next = c + 1 < chunks_.size() ? chunks_[c + 1].firstSample : samples;
            const uint32_t count = next - chunks_[c].firstSample;
            if (rows.empty() || rows.back().second != count) rows.push_back({uint32_t(c + 1), count});
        }
        const auto stsc = b.full("stsc", 0);
        b.u32(uint32_t(rows.size()));
        for (const auto& [chunk, count] : rows) {
            b.u32(chunk);
            b.u32(count);
            // The first and only entry of "stsd".
            b.u32(1);
        }
        b.end(stsc);
    }
    {
        const auto stsz = b.full("stsz", 0);
        const bool same = !sizes_.empty() && std::all_of(sizes_.begin(), sizes_.end(), [&](uint16_t s) { return s == sizes_.front(); });
        // A common size stands for all packets and needs no table; 0 announces one size per
        // packet.
        b.u32(same ? sizes_.front() : 0);
        b.u32(samples);
        if (!same)
            for (uint16_t s : sizes_) b.u32(s);
        b.end(stsz);
    }
    {
        const auto stco = b.full(co64 ? "co64" : "stco", 0);
        b.u32(uint32_t(chunks_.size()));
        // Positions count from the start of the file. They hold because the index goes behind the
        // audio and moves none of it.
        for (const auto& c : chunks_) co64 ? b.u64(uint64_t(c.offset)) : b.u32(uint32_t(c.offset));
        b.end(stco);
    }
    {
        // Every AAC frame needs the one before it to decode.
        const auto sgpd = b.full("sgpd", 1);
        b.tag("roll");
        b.u32(2); // entry length
        b.u32(1);
        b.u16(0xffff); // -1
        b.end(sgpd);
        const auto sbgp = b.full("sbgp", 0);
        b.tag("roll");
        // One run: all packets belong to group 1, the entry just described.
        b.u32(1);
        b.u32(samples);
        b.u32(1);
        b.end(sbgp);
    }
    b.end(stbl);
    b.end(minf);
    b.end(mdia);
    b.end(trak);
    b.end(moov);
    put(out.data(), out.size());
}

// A second call returns quietly, also when the first one threw.
void CompactAacFile::finish() {
    if (fd_ < 0 || finished_) return;
    finished_ = true; // one attempt
    if (sizes_.empty()) throwAudioFileError(AudioFileError::finishing, QStringLiteral("no audio"));
    // Taken before writeMoov() moves offset_ on. With 1000 bytes of packets it is 1044 - 36 =
    // 1008, the box's 8-byte head included.
    const uint64_t mdat = uint64_t(offset_ - mdatStart_);
    writeMoov();
    // Has to come before the size is filled in: in a short file the head is still in the buffer,
    // and flushing later would put the 0 back.
    flush(AudioFileError::finishing);
    // The "mdat" size, in the 8 bytes of the "free" box before it when it needs 64 bits.
    uint8_t head[16];
    size_t headSize = 4;
    off_t at = off_t(mdatStart_);
    if (mdat <= 0xffffffffull) {
        for (int i = 0; i < 4; ++i) head[i] = uint8_t(mdat >> (24 - 8 * i));
    } else {
        // The box now starts 8 bytes earlier, at 28, and takes over the "free" box. Its 32-bit
        // size of 1 points to the 64-bit one after the name; the audio still starts at 44, so the
        // chunk positions hold.
        const uint64_t size = mdat + 8;
        const uint8_t lead[8] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
        std::memcpy(head, lead, 8);
        for (int i = 0; i < 8; ++i) head[8 + i] = uint8_t(size >> (56 - 8 * i));
        headSize = 16;
        at -= 8;
    }
    if (::pwrite(fd_, head, headSize, at) != ssize_t(headSize))
        throwAudioFileError(AudioFileError::finishing, path_ + QStringLiteral(": ") + errnoText(errno));
    const int rc = ::fsync(fd_);
    // Saved at once, because close() may change errno.
    const int err = errno;
    ::close(fd_);
    // Cleared before the throw below, so that the destructor does not close the descriptor again.
    fd_ = -1;
    if (rc != 0) throwAudioFileError(AudioFileError::finishing, path_ + QStringLiteral(": fsync: ") + errnoText(err));
    // The file's name is an entry in its folder, which the file's own fsync need not cover.
    syncFolder(QFileInfo(path_).absolutePath());
}

} // namespace vt
