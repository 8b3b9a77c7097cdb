#pragma once

#include <QString>
#include <exception>
#include <string>

namespace velorin {

// Base of every error whose text is a complete Chinese sentence meant for the user.
class VelorinError : public std::exception {
public:
    explicit VelorinError(QString text) : text_(std::move(text)), utf8_(text_.toStdString()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // Name of the error type, the only thing about an error that is logged.
    virtual const char* typeName() const noexcept { return "VelorinError"; }

private:
    QString text_;
    std::string utf8_;
};

// A stored or requested state does not allow the operation.
class StateError : public VelorinError {
public:
    using VelorinError::VelorinError;
    const char* typeName() const noexcept override { return "StateError"; }
};

// Input or a stored value has the wrong form.
class FormatError : public VelorinError {
public:
    using VelorinError::VelorinError;
    const char* typeName() const noexcept override { return "FormatError"; }
};

// A programming error at a call site (a blank owner, a missing argument); never shown as is.
class ArgumentError : public std::exception {
public:
    explicit ArgumentError(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// Type name of any exception, for log lines that must not carry user data.
const char* errorTypeName(const std::exception& error) noexcept;
// The same for a caught failure of any kind; "unknown" for what is not a std::exception.
const char* errorTypeName(std::exception_ptr failure) noexcept;

} // namespace velorin
