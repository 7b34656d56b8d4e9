#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace vt {

// What a failed transcription means for the retry: a keyword rejection (with the sent
// terms that the local rule finds to blame, when it finds any) or any other failure.
class TranscriptionFailure {
public:
    enum class Kind {
        rejectedKeyterms,        // terms(): the ineligible sent terms, in sending order, never empty
        other,                   // text(): the server's text as it came
        rejectedKeytermsUnknown, // rejected, but every sent term passes the local rule
    };

    static TranscriptionFailure rejectedKeyterms(QStringList terms);
    static TranscriptionFailure other(QString text);
    static TranscriptionFailure rejectedKeytermsUnknown();

    // A failure text mentioning "keyword" in any letter case is a keyword rejection.
    static TranscriptionFailure classify(const QString& serverError, const std::optional<QStringList>& keyterms);
    // The text to classify for a failed request or poll: the body of a server error, the
    // reason of a failed job, empty for anything else. Raw server text: classify it, show
    // it through `message`, but log the error's own description instead.
    static QString failureText(const std::exception& error);

    Kind kind() const { return kind_; }
    const QStringList& terms() const { return terms_; }
    const QString& text() const { return text_; }

    std::optional<QStringList> retryKeyterms(const std::optional<QStringList>& sent) const;
    bool isParameterRejection() const { return kind_ != Kind::other; }
    QString message() const;

    bool operator==(const TranscriptionFailure&) const = default;

private:
    TranscriptionFailure(Kind kind, QStringList terms, QString text)
        : kind_(kind), terms_(std::move(terms)), text_(std::move(text)) {}
    Kind kind_;
    QStringList terms_;
    QString text_;
};

} // namespace vt
