#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Script files: plain text without a byte-order mark. Read as UTF-8 when the bytes are valid
// UTF-8, else as Windows-1252 (every byte maps to one character, the five unassigned ones to
// the C1 control of the same number, so such a file writes back byte for byte).

enum class TTextEncoding { Utf8, Windows1252 };

struct TLoadedText {
    std::string Text; // UTF-8; lines separated by CR LF; stops before the first zero byte
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// Reads the file, up to its first zero byte. Throws EFOpenError ("Datei %s kann nicht geöffnet
// werden") when it cannot be opened or read (missing, no access) or is no regular file (a
// folder, FIFO, socket or device: refused at once, never waited on), and ETextTooLarge ("Text
// überschreitet Memo-Kapazität") when the text would hold more than MaxChars characters (a line
// break counting two); reading stops there, so a huge file is never read whole.
TLoadedText LoadTextFile(const std::string& Path, size_t MaxChars = size_t(-1) / 8);

// Every lone CR and lone LF becomes CR LF; pairs stay.
std::string NormalizeLineBreaks(std::string_view Text);

// Decodes Bytes as described above; sets Used to the encoding it took.
std::string DecodeText(std::string_view Bytes, TTextEncoding& Used);

// Encodes UTF-8 Text in Preferred when that can hold every character, else in UTF-8; sets Used.
std::string EncodeText(std::string_view Text, TTextEncoding Preferred, TTextEncoding& Used);

// Writes the bytes of a file being saved; a test replaces it to make writes fail.
class IFileWriter {
public:
    virtual ~IFileWriter() = default;
    // Writes up to Size bytes to the open descriptor Fd; returns the count written, or -1.
    virtual long Write(int Fd, const char* Data, size_t Size) = 0;
};

// Replaces the file's contents with Bytes. A symbolic link is written through to its target
// (a dangling one creates it). An existing file must be a regular file this user may open for
// writing; otherwise, or when the file cannot be created, throws EFCreateError ("Datei %s kann
// nicht erstellt werden") and leaves it untouched. Normally atomic: the bytes go to a new file
// beside the target, which then takes its place with the old permissions, owner and group, so a
// failed write leaves the old file as it was. When the folder takes no new file or the owner or
// group could not be kept, the file is truncated and written in place instead; only then can a
// failed write leave part of the text. Throws EWriteError ("Stream-Write-Fehler") when not
// every byte could be written.
void SaveTextFile(const std::string& Path, std::string_view Bytes, IFileWriter* Writer = nullptr);
