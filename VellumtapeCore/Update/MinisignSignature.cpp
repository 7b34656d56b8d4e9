/*
 * Reads a minisign signature file and checks a downloaded file against it with libsodium. parse()
 * splits the text into its fields and turns down wrong sizes, and verifies() then makes two checks
 * with the same key: one over the file or its hash, one over the signature joined with the trusted
 * comment. Both must pass.
 */
#include "VellumtapeCore/Update/MinisignSignature.h"

#include <QFile>
#include <QList>

#include <sodium.h>

namespace vt {
namespace {

std::optional<QByteArray> base64(const QByteArray& line) {
    const auto d = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!d) return std::nullopt;
    return d.decoded;
}

bool sodiumReady() {
    // sodium_init returns 1 when the library is already set up and -1 on failure, hence the test
    // for at least 0. The static runs it once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<MinisignSignature> MinisignSignature::parse(const QByteArray& fileText) {
    QList<QByteArray> lines;
    for (const QByteArray& l : fileText.split('\n')) {
        QByteArray t = l;
        // Only the line end is removed, as the trusted comment is signed byte for byte and
        // trimming its spaces would break the second check.
        if (t.endsWith('\r')) t.chop(1);
        lines << t;
    }
    if (lines.size() < 4 || !lines[0].startsWith("untrusted comment:")) return std::nullopt;
    static const QByteArray trustedPrefix = "trusted comment: ";
    const auto sig = base64(lines[1]);
    const auto global = base64(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature, the pieces cut
    // out below.
    if (!sig || sig->size() != 74 || !lines[2].startsWith(trustedPrefix) || !global || global->size() != 64)
        return std::nullopt;
    MinisignSignature out;
    const QByteArray algorithm = sig->left(2);
    if (algorithm == "ED") out.prehashed = true;
    else if (algorithm == "Ed") out.prehashed = false;
    else return std::nullopt;
    out.keyId = sig->mid(2, 8);
    out.signature = sig->mid(10, 64);
    out.trustedComment = lines[2].mid(trustedPrefix.size());
    out.globalSignature = *global;
    return out;
}

bool MinisignSignature::verifies(const QString& path, const MinisignPublicKey& key) const {
    // libsodium reads fixed lengths from bare pointers, so the sizes have to be right before any
    // call.
    if (!sodiumReady() || key.key.size() != crypto_sign_PUBLICKEYBYTES || key.keyId != keyId ||
        signature.size() != crypto_sign_BYTES || globalSignature.size() != crypto_sign_BYTES)
        return false;
    const auto* pk = reinterpret_cast<const unsigned char*>(key.key.constData());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QByteArray message;
    if (prehashed) {
        crypto_generichash_state state;
        unsigned char hash[crypto_generichash_BYTES_MAX];
        // The hash length is part of BLAKE2b's parameters: init and final must both get the same
        // 64 bytes.
        crypto_generichash_init(&state, nullptr, 0, sizeof hash);
        QByteArray chunk(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = file.read(chunk.data(), chunk.size());
            if (n < 0) return false;
            if (n == 0) break;
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(n));
        }
        crypto_generichash_final(&state, hash, sizeof hash);
        message = QByteArray(reinterpret_cast<const char*>(hash), sizeof hash);
    } else {
        // The legacy form signs the content itself, so the whole file must fit in memory; larger
        // ones are refused unread.
        if (file.size() > legacyMaxBytes) return false;
        message = file.readAll();
        if (message.size() != file.size()) return false;
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    quint64(message.size()), pk) != 0)
        return false;
    // Joining the two ties the comment to this signature: a comment taken from another signature
    // file fails.
    const QByteArray signedComment = signature + trustedComment;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(globalSignature.constData()),
                                       reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                       quint64(signedComment.size()), pk) == 0;
}

} // namespace vt
