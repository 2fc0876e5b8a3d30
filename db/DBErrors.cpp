/*
 * Builds an engine error's message from its texts, or from its code when no text is left.
 */
#include "DBErrors.h"

#include "PlatformTexts.h"

#include <algorithm>
#include <cstdio>

// The base is initialised first, so Compose has already cleaned Texts in place when FTexts takes
// them over.
EDBEngineError::EDBEngineError(std::vector<std::string> Texts, int Code, std::string State)
    : EDatabaseError(Compose(Texts, Code)), FTexts(std::move(Texts)), FCode(Code),
      FState(std::move(State)) {}

std::string EDBEngineError::Compose(std::vector<std::string>& Texts, int Code) {
    std::vector<std::string> Kept;
    for (auto& T : Texts) {
        while (!T.empty() && (T.back() == '\n' || T.back() == '\r' || T.back() == ' '))
            T.pop_back();
        if (!T.empty() && std::find(Kept.begin(), Kept.end(), T) == Kept.end()) Kept.push_back(T);
    }
    Texts = Kept;
    if (Kept.empty()) {
        char Hex[16];
        // Four digits are the minimum: 42 gives "002a", while -1 gives "ffffffff".
        std::snprintf(Hex, sizeof Hex, "%.4x", static_cast<unsigned>(Code) & 0xffffffffu);
        return Format(SEngineErrorCode, Hex);
    }
    std::string Message;
    for (auto& T : Kept) {
        if (!Message.empty()) Message += '\n';
        Message += T;
    }
    return Message;
}
