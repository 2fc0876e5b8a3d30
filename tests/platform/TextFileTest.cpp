/*
 * Checks loading and saving of text files in a real temporary folder, mostly by comparing bytes on
 * disk. A loaded text carries the encoding it was read in; EncodeText takes that as a wish,
 * reports the encoding it used, and its bytes go to SaveTextFile. The later tests turn to what can
 * go wrong: special files, failing writes, links and permissions, each with its expected exception
 * and with no stray files left in the folder. When the tests run as root, the permission saves
 * happen in a forked child.
 */
#include "TextFile.h"
#include "Exceptions.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <grp.h>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array, because mkdtemp writes the name it chose over the X's.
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
        // Text decoded from an encoding fits back into it, so EncodeText has no reason to switch
        // to UTF-8 here.
        EXPECT_EQ(Used, L.Encoding);
        return Get(Path("out.txt"));
    }

    std::string Dir;
};

// Saving changes line breaks and drops what follows a zero byte; other bytes come back as they
// were. In "mixed", LF, CR LF, CR and CR make four breaks. In the last case \xc3 needs a
// continuation byte and 0x28 is none, so the file is read as 1252.
TEST_F(TextFileTest, RoundTrips) {
    struct Case {
        const char* Name;
        // A std::string, since one case holds a zero byte and has to give its length, 5.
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
    // The literal is split after \xdf because a hex escape takes in the hex digits that follow it,
    // and "e" is one.
    EXPECT_EQ(EncodeText("Straße €", TTextEncoding::Windows1252, Used), "Stra\xdf"
                                                                        "e \x80");
    EXPECT_EQ(Used, TTextEncoding::Windows1252);
    // A character 1252 cannot hold: the whole text goes out as UTF-8, nothing replaced.
    EXPECT_EQ(EncodeText("ä ∑", TTextEncoding::Windows1252, Used), "ä ∑");
    // Used tells the caller about the switch.
    EXPECT_EQ(Used, TTextEncoding::Utf8);
    EXPECT_EQ(EncodeText("ä", TTextEncoding::Utf8, Used), "ä");
    EXPECT_EQ(Used, TTextEncoding::Utf8);
}

// The limit applies to the text after conversion: "a\nbc" becomes a, CR, LF, b, c, which is 5 and
// too many for 4. In the last case only the two characters before the zero byte count.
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
}

// A UNIX socket bound at Path, closed with the object.
struct TSocketFile {
    explicit TSocketFile(const std::string& Path) : Fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un A{};
        A.sun_family = AF_UNIX;
        std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Path.c_str());
        // bind creates the file; closing the socket leaves it in the folder for TearDown to
        // remove.
        EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0) << Path;
    }
    ~TSocketFile() { ::close(Fd); }
    int Fd;
};

TEST_F(TextFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    TSocketFile Socket(Path("socket"));
    // Reading /dev/zero would not end, and /dev/null would pass for an empty file. All six must
    // give the same message.
    for (const std::string& P : {Path("missing.txt"), Dir, Path("fifo"), Path("socket"),
                                 std::string("/dev/zero"), std::string("/dev/null")}) {
        // Run the load aside: a FIFO without a writer would block it in open() for good.
        auto Load = std::async(std::launch::async, [P]() -> std::string {
            // An exception of another type travels through the future and is thrown again by
            // Load.get().
            try {
                LoadTextFile(P);
                return "(loaded)";
            } catch (const EFOpenError& E) {
                return E.what();
            }
        });
        // Both get and the future's destructor wait for the thread, so a reader stuck on a FIFO
        // must be released or the test would hang with it.
        if (Load.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << P << " blocked";
            ::close(::open(P.c_str(), O_WRONLY | O_NONBLOCK)); // releases the reader
        }
        EXPECT_EQ(Load.get(), "Datei " + P + " kann nicht geöffnet werden");
    }
}

// Fails after writing a few bytes, as a full disk would.
class TFailingWriter : public IFileWriter {
public:
    long Write(int Fd, const char* Data, size_t Size) override {
        // The first call writes at most 3 bytes, so the saver has to call again for the rest and
        // then gets -1: of "brand new", "bra" is written. Calls is not reset, so each failing save
        // takes a new object.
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
    // Some bytes were written before the failure; none of them may show in the target.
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
    // A folder as the target counts as a file that cannot be created.
    EXPECT_THROW(SaveTextFile(Dir, "x"), EFCreateError);
}

TEST_F(TextFileTest, SaveReplacesKeepsPermissionsAndFollowsLinks) {
    const std::string Target = Path("real.txt");
    Put(Target, "a much longer old text");
    ::chmod(Target.c_str(), 0640);
    fs::create_symlink(Target, Path("link.txt"));

    // An empty text is the sharpest test of replacing: any rest of the longer old one would show.
    SaveTextFile(Path("link.txt"), "");
    EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
    EXPECT_EQ(Get(Target), "");
    struct stat St {};
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 0777, 0640u);

    SaveTextFile(Path("new.txt"), "x\r\ny");
    EXPECT_EQ(Get(Path("new.txt")), "x\r\ny");
}

TEST_F(TextFileTest, SpecialTargetsLinksAndLongNames) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    TSocketFile Socket(Path("socket"));
    fs::create_symlink(Path("fifo"), Path("to-fifo"));
    fs::create_symlink("made-by-save.sql", Path("dangling")); // relative, as links often are
    fs::create_symlink(Path("no/folder/x.sql"), Path("dangling-nowhere"));
    fs::create_symlink(Path("loop-b"), Path("loop-a"));
    fs::create_symlink(Path("loop-a"), Path("loop-b"));
    // 255 bytes is the usual limit for a name on Linux, so a temporary name made by lengthening
    // this one would be refused.
    const std::string Long = Path(std::string(251, 'n') + ".sql"); // a name of 255 bytes
    // A device of our own (the null device's numbers): a fault here must never reach the
    // system's. Creating one needs root; without it the case is left out.
    const bool Device = ::mknod(Path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    struct Case {
        std::string Name;
        bool Saved;
    } const Cases[] = {
        {Path("fifo"), false},
        {Path("socket"), false},
        {Path("to-fifo"), false},
        {Path("device"), false},
        {Path("dangling-nowhere"), false},
        {Path("loop-a"), false},
        {Path("dangling"), true},
        {Long, true},
    };
    for (const auto& C : Cases) {
        if (C.Name == Path("device") && !Device) continue;
        try {
            SaveTextFile(C.Name, "select 1");
            // Reached only if the save returned, so each case is checked on one of the two paths.
            EXPECT_TRUE(C.Saved) << C.Name;
        } catch (const EFCreateError& E) {
            EXPECT_FALSE(C.Saved) << C.Name;
            // The message names the path as given, not where a link leads.
            EXPECT_EQ(std::string(E.what()), "Datei " + C.Name + " kann nicht erstellt werden");
        }
    }
    // A save that renamed a new file over these would have turned them into regular files.
    EXPECT_TRUE(fs::is_fifo(Path("fifo")));
    EXPECT_TRUE(fs::is_socket(Path("socket")));
    EXPECT_TRUE(!Device || fs::is_character_file(Path("device")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    // The relative link target is resolved from the link's folder, not from the current directory.
    EXPECT_EQ(Get(Path("made-by-save.sql")), "select 1");
    EXPECT_EQ(Get(Long), "select 1");
    // Nothing left behind by the refused ones.
    EXPECT_FALSE(fs::exists(Path("no")));
    // Counting entries would not do here, as the folder holds the cases' own files; leftovers are
    // told by their prefix.
    for (const auto& E : fs::directory_iterator(Dir))
        EXPECT_NE(E.path().filename().string().substr(0, 3), ".kl") << E.path();
}

// Permissions do not bind root: the saves below run as the user nobody in a child process
// when the tests run as root, and as the current user otherwise.
class SaveAsOrdinaryUser : public TextFileTest {
protected:
    static constexpr uid_t Nobody = 65534;
    static bool Root() { return ::geteuid() == 0; }
    // The user a save runs as, which under root is the child's and not this process's; the folders
    // are handed over to it.
    uid_t User() const { return Root() ? Nobody : ::geteuid(); }
    gid_t Group() const { return Root() ? Nobody : ::getegid(); }

    // Runs Fn as the user; returns "" when it succeeded, "create" or "write" for the file
    // failures, else what it threw.
    std::string Run(const std::function<void()>& Fn) {
        // The result is a string so that it can be sent through the pipe. Handlers are tried in
        // order, so the general one stands last.
        auto Outcome = [&]() -> std::string {
            try {
                Fn();
                return "";
            } catch (const EFCreateError&) {
                return "create";
            } catch (const EWriteError&) {
                return "write";
            } catch (const std::exception& E) {
                return E.what();
            }
        };
        if (!Root()) return Outcome();
        int Pipe[2];
        if (::pipe(Pipe) != 0) return "no pipe";
        // Fn works on the child's copy of memory: what it does to files is seen here, what it does
        // to variables is not.
        const pid_t Child = ::fork();
        // The child ends with _exit, so it neither goes on with the remaining tests nor runs the
        // exit handlers inherited from the parent.
        if (Child == 0) {
            ::close(Pipe[0]);
            std::string R = "cannot become nobody";
            // Groups go first and the user last, because without root's user id the group calls
            // would be refused. If a step fails, Fn is not run and the preset text is reported.
            if (::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0 &&
                ::setresuid(Nobody, Nobody, Nobody) == 0)
                R = Outcome();
            (void)!::write(Pipe[1], R.data(), R.size());
            ::_exit(0);
        }
        ::close(Pipe[1]);
        std::string R;
        char Buf[256];
        // Reads until the child's end closes. The parent has closed its own write end before, or
        // the end would not come.
        for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) R.append(Buf, size_t(N));
        ::close(Pipe[0]);
        int Status = 0;
        ::waitpid(Child, &Status, 0);
        return R;
    }
};

// In a folder of mode 0555 no second file can be made, so the save writes into the old one, and a
// failure there leaves "bra" instead of "old". In a 0777 folder another user's file could be
// swapped for a new one, yet with mode 0644 the save must be refused: the file's own permissions
// decide.
TEST_F(SaveAsOrdinaryUser, PermissionsOwnerAndGroupAreRespected) {
    if (Root()) ::chmod(Dir.c_str(), 0755); // nobody must reach the case folders
    // Self is the user the save runs as. Other is root, who creates the files and keeps them,
    // hence the skip without root.
    enum TOwner { Self, Other };
    struct Case {
        const char* Name;
        TOwner FolderOwner;
        mode_t FolderMode;
        TOwner FileOwner;
        mode_t FileMode;
        bool FailingWrite;
        std::string Outcome; // of the save
        std::string After;   // the file's bytes afterwards
    } const Cases[] = {
        {"a read-only file of one's own", Self, 0755, Self, 0444, false, "create", "old"},
        {"a writable file in a folder one cannot write", Self, 0555, Self, 0644, false, "",
         "brand new"},
        {"... whose write fails: the part written stays", Self, 0555, Self, 0644, true, "write",
         "bra"},
        {"another user's file in a folder anyone may write", Other, 0777, Other, 0644, false,
         "create", "old"},
        {"another user's writable file in such a folder", Other, 0777, Other, 0666, false, "",
         "brand new"},
    };
    int N = 0;
    for (const auto& C : Cases) {
        if (C.FolderOwner == Other || C.FileOwner == Other) {
            if (!Root()) {
                std::cout << "[ SKIPPED  ] " << C.Name << ": needs a second user (run as root)\n";
                continue;
            }
        }
        const std::string Folder = Path("case" + std::to_string(N++));
        const std::string File = Folder + "/a.sql";
        fs::create_directory(Folder);
        // Written before the modes are set, as an ordinary user could not create it in a 0555
        // folder.
        Put(File, "old");
        for (auto [P, Owner] : {std::pair{Folder, C.FolderOwner}, std::pair{File, C.FileOwner}})
            if (Owner == Self) {
                ASSERT_EQ(::chown(P.c_str(), User(), Group()), 0);
            }
        ::chmod(File.c_str(), C.FileMode);
        ::chmod(Folder.c_str(), C.FolderMode);
        // Taken after chown and chmod, so it holds the state the save must preserve.
        struct stat Before {};
        ::stat(File.c_str(), &Before);

        TFailingWriter Failing;
        EXPECT_EQ(
            Run([&] { SaveTextFile(File, "brand new", C.FailingWrite ? &Failing : nullptr); }),
            C.Outcome)
            << C.Name;
        EXPECT_EQ(Get(File), C.After) << C.Name;
        struct stat After {};
        ::stat(File.c_str(), &After);
        // Putting a new file in place of another user's would make it the saver's own; the owner
        // has to stay.
        EXPECT_EQ(After.st_uid, Before.st_uid) << C.Name;
        EXPECT_EQ(After.st_gid, Before.st_gid) << C.Name;
        EXPECT_EQ(After.st_mode, Before.st_mode) << C.Name;
        ::chmod(Folder.c_str(), 0755);
        // The folder is writable again by now, which an ordinary user needs for TearDown to empty
        // it.
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator{}), 1)
            << C.Name << ": no leftovers";
    }
}

} // namespace
