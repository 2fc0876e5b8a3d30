#include "EditText.h"

#include "Exceptions.h"
#include "PlatformTexts.h"
#include "Utf8.h"

namespace {

// The characters the document cannot hold as characters, and their stand-ins.
constexpr char32_t Held[4] = {0x2028, 0x2029, 0xFDD0, 0xFDD1};
// Paired with Held by index: U+2029 goes in as U+F8E1 and comes back from it.
constexpr char32_t StandIn[4] = {0xF8E0, 0xF8E1, 0xF8E2, 0xF8E3};

void Append(QString& Out, char32_t C) {
    if (C < 0x10000) {
        Out += QChar(char16_t(C));
    } else {
        Out += QChar(QChar::highSurrogate(C));
        Out += QChar(QChar::lowSurrogate(C));
    }
}

} // namespace

char32_t FromStandIn(char32_t C) {
    for (int K = 0; K < 4; ++K)
        if (C == StandIn[K]) return Held[K];
    return C;
}

QString ToEditText(std::string_view Utf8) {
    QString Out;
    Out.reserve(qsizetype(Utf8.size()));
    for (size_t I = 0; I < Utf8.size();) {
        // A script is mostly ASCII: a run of it without a CR goes in as it is.
        size_t Run = I;
        while (Run < Utf8.size() && static_cast<unsigned char>(Utf8[Run]) < 0x80 &&
               Utf8[Run] != '\r')
            ++Run;
        if (Run > I) {
            Out.append(QLatin1StringView(Utf8.data() + I, qsizetype(Run - I)));
            I = Run;
            continue;
        }
        char32_t C;
        if (!NextUtf8(Utf8, I, C)) C = Cp1252Char(static_cast<unsigned char>(Utf8[I++]));
        if (C == '\r') {
            if (I < Utf8.size() && Utf8[I] == '\n') ++I;
            C = '\n';
        }
        for (int K = 0; K < 4; ++K)
            if (C == Held[K]) C = StandIn[K];
        Append(Out, C);
    }
    return Out;
}

std::string FromEditText(QStringView Raw) {
    std::string Out;
    Out.reserve(size_t(Raw.size()) + size_t(Raw.size()) / 16);
    for (qsizetype I = 0; I < Raw.size(); ++I) {
        char32_t C = Raw[I].unicode();
        if (QChar::isHighSurrogate(C) && I + 1 < Raw.size() && Raw[I + 1].isLowSurrogate())
            C = QChar::surrogateToUcs4(char16_t(C), Raw[++I].unicode());
        // Tested before FromStandIn: a held U+F8E1 turns into U+2029 only afterwards and is
        // written as that character, not as a break.
        if (C == QChar::ParagraphSeparator || C == '\n')
            Out += "\r\n";
        else
            AppendUtf8(Out, FromStandIn(C));
    }
    return Out;
}

bool HoldsStandIn(std::string_view Utf8) {
    // Every stand-in is a three-byte sequence whose lead byte no other sequence contains.
    for (size_t I = Utf8.find('\xEF'); I != std::string_view::npos; I = Utf8.find('\xEF', I + 1)) {
        size_t At = I;
        char32_t C;
        if (NextUtf8(Utf8, At, C) && FromStandIn(C) != C) return true;
    }
    return false;
}

TLoadedText LoadEditFile(const std::string& Path, size_t MaxChars) {
    TLoadedText Loaded = LoadTextFile(Path, MaxChars);
    if (Loaded.Encoding == TTextEncoding::Utf8 && HoldsStandIn(Loaded.Text)) {
        // Valid UTF-8 with only CR LF changed: its bytes read as Windows-1252 are the file's.
        if (Loaded.Text.size() > MaxChars) throw ETextTooLarge(SMemoTooLarge);
        std::string Text;
        Text.reserve(Loaded.Text.size() * 2);
        for (char B : Loaded.Text) AppendUtf8(Text, Cp1252Char(static_cast<unsigned char>(B)));
        Loaded.Text = std::move(Text);
        Loaded.Encoding = TTextEncoding::Windows1252;
    }
    return Loaded;
}
