#pragma once

#include <QString>
#include <exception>
#include <string>

namespace vt {

// Base of every error the program throws. Each area derives its own type with an
// enum class code and the Korean text the user sees.
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The text of any exception: an Error's Korean message, else what() as UTF-8.
    static QString describe(const std::exception& e) {
        const auto* error = dynamic_cast<const Error*>(&e);
        return error ? error->message() : QString::fromUtf8(e.what());
    }
    // The same for a caught exception kept for later; "알 수 없는 오류" for one that is no
    // std::exception.
    static QString describe(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return describe(e);
        } catch (...) {
            return QStringLiteral("알 수 없는 오류");
        }
    }

private:
    QString message_;
    std::string utf8_;
};

// An error that carries an area-specific code next to its message.
template <typename Code>
class CodedError : public Error {
public:
    CodedError(Code code, QString message) : Error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// Thrown by work that notices its cancel token after an await.
class CancelledError : public Error {
public:
    CancelledError() : Error(QStringLiteral("취소됨")) {}
};

} // namespace vt
