#pragma once

#include "Exceptions.h"

#include <string>
#include <vector>

// A message of the data components about themselves ("Query1: ..."), or of the data layer.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// A failure reported by a database engine. Texts holds the engine's main message and then
// each further text of its report (detail, hint, context), each distinct non-empty text once,
// in order; the message shows them one per line. With no text the message is
// "BDE-Fehler $" and the code in four hexadecimal digits. State is the SQLSTATE the engine
// reported, when it did.
class EDBEngineError : public EDatabaseError {
public:
    EDBEngineError(std::vector<std::string> Texts, int Code, std::string State = {});

    const std::vector<std::string>& Texts() const { return FTexts; }
    int Code() const { return FCode; }
    const std::string& State() const { return FState; }

private:
    static std::string Compose(std::vector<std::string>& Texts, int Code);
    std::vector<std::string> FTexts;
    int FCode;
    std::string FState;
};

// The server refused the login it was given (a wrong password, an unknown user, no entry for
// them): that login is not to be tried again without asking.
class ELoginRefused : public EDBEngineError {
public:
    using EDBEngineError::EDBEngineError;
};

// The user cancelled the command (Esc, closing the window) and the engine stopped it; the link
// is still there.
class ECommandCancelled : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};
