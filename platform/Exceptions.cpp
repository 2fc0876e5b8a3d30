#include "Exceptions.h"

std::string Format(std::string_view Fmt, std::initializer_list<std::string_view> Args) {
    std::string Out;
    Out.reserve(Fmt.size() + 32);
    auto Next = Args.begin();
    for (size_t I = 0; I < Fmt.size(); ++I) {
        if (Fmt[I] == '%' && I + 1 < Fmt.size()) {
            if (Fmt[I + 1] == '%') {
                Out += '%';
                ++I;
                continue;
            }
            if (Fmt[I + 1] == 's' && Next != Args.end()) {
                Out += *Next++;
                ++I;
                continue;
            }
        }
        Out += Fmt[I];
    }
    return Out;
}

std::string ErrorBoxText(std::string_view Message) {
    if (Message.empty()) return std::string(Message);
    // Any byte of a multi-byte UTF-8 character is >= 0x80, which sorts after '.' just as the
    // character's code point does; so the last byte decides for every character.
    const auto Last = static_cast<unsigned char>(Message.back());
    std::string Text(Message);
    if (Last > static_cast<unsigned char>('.')) Text += '.';
    return Text;
}
