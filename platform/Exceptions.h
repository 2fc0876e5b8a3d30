#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Failures are exceptions; the application object shows what() in its error box.
// Messages are UTF-8 and complete: the box adds nothing but the closing full stop.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};

class EListError : public Exception {
public:
    using Exception::Exception;
};

// Replaces each "%s" of Fmt in order by the next argument; "%%" is a percent sign.
// Missing arguments leave "%s" as it stands; extra ones are ignored.
std::string Format(std::string_view Fmt, std::initializer_list<std::string_view> Args);
inline std::string Format(std::string_view Fmt, std::string_view Arg) { return Format(Fmt, {Arg}); }

// The error box's text for a message: a full stop is appended exactly when the message's last
// character (a whole UTF-8 character, not its last byte) sorts after ".".
std::string ErrorBoxText(std::string_view Message);

// File failures, each with its own message format.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    using Exception::Exception;
};
class ETextTooLarge : public Exception {
public:
    using Exception::Exception;
};
