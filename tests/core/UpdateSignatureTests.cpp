/*
 * Checks an update's signature from key to verdict. The fixture tests make key pairs in a
 * temporary directory, write files there, sign them, and verify each against the signature read
 * from a ".minisig" file beside it. The later tests need no files: they pass plain values to the
 * accept-or-reject rule and to the shell script text.
 */
#include "VellumtapeCore/Update/MinisignPublicKey.h"
#include "VellumtapeCore/Update/MinisignSignature.h"
#include "VellumtapeCore/Update/UpdateScript.h"
#include "VellumtapeCore/Update/UpdateSignatureRule.h"
#include "tests/support/ReleaseFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

class MinisignTest : public ::testing::Test {
protected:
    // Must stay above both keys: members are initialised in declaration order, and makeMinisignKey
    // needs the directory's path.
    QTemporaryDir dir;
    MinisignKeyPair key = makeMinisignKey(dir.path(), QStringLiteral("release"));
    MinisignKeyPair other = makeMinisignKey(dir.path(), QStringLiteral("other"));

    // Replaces any file of that name. QFile's destructor flushes and closes it on return, so the
    // bytes are on disk before the path is signed or verified.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // Call it only after minisignSign for the same path. The EXPECT checks don't stop the test, so
    // a failed parse falls back to an empty signature instead of dereferencing an empty optional.
    MinisignSignature signatureOf(const QString& path) {
        QFile f(path + QStringLiteral(".minisig"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        auto sig = MinisignSignature::parse(f.readAll());
        EXPECT_TRUE(sig);
        return sig.value_or(MinisignSignature{});
    }
};

} // namespace

TEST_F(MinisignTest, KeysAndIdsAsMinisignWritesThem) {
    ASSERT_FALSE(key.publicKeyLine.isEmpty());
    const auto parsed = MinisignPublicKey::parse(key.publicKeyLine);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->keyIdText(), key.keyIdText);
    // The whole ".pub" file reads the same.
    QFile pub(key.publicKeyFile);
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    EXPECT_EQ(MinisignPublicKey::parse(QString::fromUtf8(pub.readAll()))->key, parsed->key);
    for (const char* bad : {"", "RWQ", "not base64 at all!", "untrusted comment: x"})
        EXPECT_FALSE(MinisignPublicKey::parse(QString::fromLatin1(bad))) << bad;
}

TEST_F(MinisignTest, VerifiesWhatTheKeySignedAndNothingElse) {
    const auto pk = *MinisignPublicKey::parse(key.publicKeyLine);
    const auto otherPk = *MinisignPublicKey::parse(other.publicKeyLine);
    // The legacy flag must come back inverted as prehashed. Each round uses its own archive name,
    // so the second signature can't be mistaken for the first.
    for (const bool legacy : {false, true}) {
        const QString archive = file(legacy ? QStringLiteral("old.tar.xz") : QStringLiteral("new.tar.xz"),
                                     QByteArray(300000, 'x') + "end");
        ASSERT_TRUE(minisignSign(archive, key, legacy));
        const MinisignSignature sig = signatureOf(archive);
        EXPECT_EQ(sig.prehashed, !legacy);
        EXPECT_EQ(sig.keyIdText(), key.keyIdText);
        EXPECT_TRUE(sig.verifies(archive, pk)) << legacy;
        EXPECT_FALSE(sig.verifies(archive, otherPk));

        // One byte changed in the file, or in the trusted comment.
        file(QStringLiteral("changed"), QByteArray(300000, 'x') + "enD");
        EXPECT_FALSE(sig.verifies(dir.filePath(QStringLiteral("changed")), pk));
        // Edits a copy while the archive stays untouched, so only the comment can cause the
        // rejection. Minisign signs the trusted comment as well as the file.
        MinisignSignature forged = sig;
        forged.trustedComment += "!";
        EXPECT_FALSE(forged.verifies(archive, pk));
    }
    EXPECT_FALSE(MinisignSignature::parse("untrusted comment: x\nAAAA\ntrusted comment: y\nBBBB\n"));
    EXPECT_FALSE(MinisignSignature::parse(""));
}

TEST(UpdateSignatureRule, Verdicts) {
    using V = UpdateSignatureRule::Verdict;
    const std::optional<QString> mine = QStringLiteral("7A2F00C1D3E4B5A6");
    const std::optional<QString> theirs = QStringLiteral("0123456789ABCDEF");
    // The running app's key ID comes first, the new app's second, then whether the signature
    // verified. Accepting takes two present, equal IDs and a true flag.
    EXPECT_EQ(UpdateSignatureRule::verdict(mine, mine, true), V::accept());
    EXPECT_FALSE(UpdateSignatureRule::verdict(std::nullopt, mine, true).accepted);
    EXPECT_FALSE(UpdateSignatureRule::verdict(mine, std::nullopt, true).accepted);
    EXPECT_EQ(UpdateSignatureRule::verdict(mine, theirs, true),
              V::reject(QStringLiteral("키 ID 불일치: 새 앱 0123456789ABCDEF, 실행 중 7A2F00C1D3E4B5A6")));
    EXPECT_EQ(UpdateSignatureRule::verdict(mine, mine, false), V::reject(QStringLiteral("minisign 서명 검증 실패")));
}

TEST(UpdateScript, PathsStayOneLiteralWord) {
    // A single quote can't appear inside single quotes, so each becomes '\'': close, escaped
    // quote, reopen. The dollar sign and backticks stay literal within the quotes.
    EXPECT_EQ(UpdateScript::shellQuote(QStringLiteral("/opt/it's $HOME `x`")),
              QStringLiteral("'/opt/it'\\''s $HOME `x`'"));
    UpdateScript::Values v;
    v.pid = 4242;
    v.installedPath = QStringLiteral("/home/kim/앱 폴더/vellumtape");
    const QString text = UpdateScript::text(v);
    EXPECT_TRUE(text.startsWith(QStringLiteral("#!/bin/sh\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("INSTALLED='/home/kim/앱 폴더/vellumtape'\n")));
    // The newline on both sides pins a whole line, so PID=42420 or a longer variable name ending
    // in PID would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("\nPID=4242\n")));
}
