#include "TextFile.h"
#include "Exceptions.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char Pattern[] = "/tmp/kl-textfile.XXXXXX";
        Dir = mkdtemp(Pattern);
    }
    void TearDown() override { fs::remove_all(Dir); }

    std::string Path(const std::string& Name) const { return Dir + "/" + Name; }
    static void Put(const std::string& P, const std::string& Bytes) { PutBytes(P, Bytes); }
    static std::string Get(const std::string& P) { return GetBytes(P); }
    // Load, then save in the encoding it was read in, as the console does.
    std::string RoundTrip(const std::string& Bytes, std::string* Text = nullptr) {
        Put(Path("in.txt"), Bytes);
        const TLoadedText L = LoadTextFile(Path("in.txt"));
        if (Text) *Text = L.Text;
        TTextEncoding Used;
        SaveTextFile(Path("out.txt"), EncodeText(L.Text, L.Encoding, Used));
        EXPECT_EQ(Used, L.Encoding);
        return Get(Path("out.txt"));
    }

    std::string Dir;
};

TEST_F(TextFileTest, RoundTrips) {
    struct Case {
        const char* Name;
        std::string File;
        std::string Text;  // what the editor gets (UTF-8, CR LF)
        std::string Saved; // what saving it writes
    } const Cases[] = {
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF only", "a\nb\n", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"CR only", "a\rb", "a\r\nb", "a\r\nb"},
        {"mixed", "a\n\r\nb\r\rc", "a\r\n\r\nb\r\n\r\nc", "a\r\n\r\nb\r\n\r\nc"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb", "a\r\n\r\nb"},
        {"zero byte ends the text", std::string("ab\0cd", 5), "ab", "ab"},
        {"empty", "", "", ""},
        {"no break at the end", "select 1", "select 1", "select 1"},
        {"Windows-1252 umlauts", "\xe4\xf6\xfc\xdf \x80\r\n", "äöüß €\r\n",
         "\xe4\xf6\xfc\xdf \x80\r\n"},
        {"unassigned 1252 bytes survive", "\x81\x8d\x8f\x90\x9d\xff",
         "\u0081\u008d\u008f\u0090\u009d\u00ff", "\x81\x8d\x8f\x90\x9d\xff"},
        {"UTF-8 umlauts", "\xc3\xa4\xc3\xb6\n", "äö\r\n", "\xc3\xa4\xc3\xb6\r\n"},
        {"UTF-8 byte-order mark is text", "\xef\xbb\xbfx", "\ufeffx", "\xef\xbb\xbfx"},
        {"broken UTF-8 reads as 1252", "\xc3\x28", "Ã(", "\xc3\x28"},
    };
    for (const auto& C : Cases) {
        std::string Text;
        EXPECT_EQ(RoundTrip(C.File, &Text), C.Saved) << C.Name;
        EXPECT_EQ(Text, C.Text) << C.Name;
    }
}

TEST_F(TextFileTest, EncodingChoiceWhenSaving) {
    TTextEncoding Used;
    EXPECT_EQ(EncodeText("Straße €", TTextEncoding::Windows1252, Used), "Stra\xdf"
                                                                        "e \x80");
    EXPECT_EQ(Used, TTextEncoding::Windows1252);
    // A character 1252 cannot hold: the whole text goes out as UTF-8, nothing replaced.
    EXPECT_EQ(EncodeText("ä ∑", TTextEncoding::Windows1252, Used), "ä ∑");
    EXPECT_EQ(Used, TTextEncoding::Utf8);
    EXPECT_EQ(EncodeText("ä", TTextEncoding::Utf8, Used), "ä");
    EXPECT_EQ(Used, TTextEncoding::Utf8);
}

TEST_F(TextFileTest, CapacityCountsCharactersAndStopsReading) {
    struct Case {
        std::string Bytes;
        size_t MaxChars;
        bool Fits;
    } const Cases[] = {
        {"abcd", 4, true},
        {"abcde", 4, false},
        {"a\nb", 4, true}, // the LF becomes CR LF: 4 characters
        {"a\nbc", 4, false},
        {"\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 4, true}, // 8 bytes, 4 characters
        {std::string("ab\0", 3) + std::string(100, 'x'), 4, true},
    };
    for (const auto& C : Cases) {
        Put(Path("c.txt"), C.Bytes);
        if (C.Fits)
            EXPECT_NO_THROW(LoadTextFile(Path("c.txt"), C.MaxChars)) << C.Bytes;
        else
            EXPECT_THROW(LoadTextFile(Path("c.txt"), C.MaxChars), ETextTooLarge) << C.Bytes;
    }
    // An endless device: ends at its first zero byte.
    EXPECT_EQ(LoadTextFile("/dev/zero").Text, "");
}

TEST_F(TextFileTest, OpenFailures) {
    for (const std::string& P : {Path("missing.txt"), Dir}) {
        try {
            LoadTextFile(P);
            ADD_FAILURE() << P;
        } catch (const EFOpenError& E) {
            EXPECT_EQ(std::string(E.what()), "Datei " + P + " kann nicht geöffnet werden");
        }
    }
}

// Fails after writing a few bytes, as a full disk would.
class TFailingWriter : public IFileWriter {
public:
    long Write(int Fd, const char* Data, size_t Size) override {
        if (Calls++ > 0) return -1;
        return long(::write(Fd, Data, std::min<size_t>(Size, 3)));
    }
    int Calls = 0;
};

TEST_F(TextFileTest, SaveFailuresLeaveTheOldFile) {
    const std::string Target = Path("keep.txt");
    Put(Target, "old bytes");
    TFailingWriter Failing;
    try {
        SaveTextFile(Target, "new text that does not fit", &Failing);
        ADD_FAILURE();
    } catch (const EWriteError& E) {
        EXPECT_EQ(std::string(E.what()), "Stream-Write-Fehler");
    }
    EXPECT_EQ(Get(Target), "old bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator{}),
              1); // no leftovers

    const std::string NoFolder = Path("no/such/folder/x.txt");
    try {
        SaveTextFile(NoFolder, "x");
        ADD_FAILURE();
    } catch (const EFCreateError& E) {
        EXPECT_EQ(std::string(E.what()), "Datei " + NoFolder + " kann nicht erstellt werden");
    }
    EXPECT_THROW(SaveTextFile(Dir, "x"), EFCreateError);
}

TEST_F(TextFileTest, SaveReplacesKeepsPermissionsAndFollowsLinks) {
    const std::string Target = Path("real.txt");
    Put(Target, "a much longer old text");
    ::chmod(Target.c_str(), 0640);
    fs::create_symlink(Target, Path("link.txt"));

    SaveTextFile(Path("link.txt"), "");
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    EXPECT_EQ(Get(Target), "");
    struct stat St {};
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0640u);

    SaveTextFile(Path("new.txt"), "x\r\ny");
    EXPECT_EQ(Get(Path("new.txt")), "x\r\ny");
}

} // namespace
