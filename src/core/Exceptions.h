#pragma once
// The error classes of the system. User errors carry their message text verbatim;
// EAbort is the silent abort that error displays ignore.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), FMessage(message) {}
    // The whole text; what() ends at a NUL that typed text may hold.
    [[nodiscard]] const std::string& Message() const { return FMessage; }

private:
    std::string FMessage;
};

// Ends a command without a message (a stopped search, a cancelled question).
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Text that is not a number: "'%s' is not a valid integer value" and its float twin.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A fraction typed while an integer type is searched.
class EDataTypeError : public Exception {
public:
    using Exception::Exception;
};

// A number above the largest value of the search type.
class EDataOutOfBounds : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened or created ("Cannot open file %s", "Cannot create file %s").
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// The one form of every file failure: the message, then the system's reason when one is
// known ("Cannot create file t.gam: No space left on device").
[[nodiscard]] inline std::string WithReason(const std::string& message, const std::string& reason)
{
    return reason.empty() ? message : message + ": " + reason;
}
[[nodiscard]] inline EFOpenError CannotOpenFile(const std::string& fileName, const std::string& reason)
{
    return EFOpenError(WithReason("Cannot open file " + fileName, reason));
}
[[nodiscard]] inline EFCreateError CannotCreateFile(const std::string& fileName, const std::string& reason)
{
    return EFCreateError(WithReason("Cannot create file " + fileName, reason));
}
