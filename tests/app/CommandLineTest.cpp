// The terminal options, run as the real program in a session without any display.
#include "FileBytes.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Code stays -1 when the program could not be started.
struct TRun {
    int Code = -1; // exit code, or 128 + signal
    std::string Out, Err;
};

// Runs the program with no DISPLAY and the xcb platform forced, so that merely creating a
// QApplication would fail. StdoutPath "" captures stdout.
TRun RunProgram(const std::vector<std::string>& Args, const std::string& StdoutPath = "") {
    // The folder is deleted when this function returns, so both output files are read into R
    // before that.
    QTemporaryDir Home;
    const std::string H = Home.path().toStdString();
    // This is the child's whole environment: nothing is inherited from the test run, so a DISPLAY
    // or a user's settings there cannot change the result.
    std::vector<std::string> Env = {"HOME=" + H,
                                    "XDG_CONFIG_HOME=" + H + "/config",
                                    "XDG_DATA_HOME=" + H + "/data",
                                    "XDG_RUNTIME_DIR=" + H,
                                    "QT_QPA_PLATFORM=xcb",
                                    "PATH=/usr/bin:/bin"};
    std::vector<std::string> Argv = {KL_PROGRAM};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    // The pointers lead into the strings of V, so neither vector may change between here and the
    // spawn. The closing null marks the end of the list.
    auto Pointers = [](std::vector<std::string>& V) {
        std::vector<char*> P;
        for (auto& S : V) P.push_back(S.data());
        P.push_back(nullptr);
        return P;
    };
    std::vector<char*> ArgvP = Pointers(Argv), EnvP = Pointers(Env);

    // Output goes to files and not to pipes: the loop below only waits and reads nothing, so a
    // full pipe would block the child until the deadline.
    const std::string OutPath = StdoutPath.empty() ? H + "/out" : StdoutPath;
    const std::string ErrPath = H + "/err";
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t Pid = 0;
    const int Spawned = posix_spawn(&Pid, KL_PROGRAM, &Actions, nullptr, ArgvP.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    TRun R;
    if (Spawned != 0) {
        ADD_FAILURE() << "cannot start " << KL_PROGRAM;
        return R;
    }
    // A program that wrongly opens its window would never end on its own.
    int Status = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With WNOHANG, waitpid returns 0 while the child still runs. After a kill, the second,
    // blocking wait collects the child and fills Status.
    while (::waitpid(Pid, &Status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > Deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &Status, 0);
            ADD_FAILURE() << "the program did not end within 20 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child killed at the deadline gives 128 + 9 = 137, which no test here expects.
    R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    // A given StdoutPath is not read back: /dev/full, for one, delivers zero bytes without end.
    if (StdoutPath.empty()) R.Out = GetBytes(OutPath);
    R.Err = GetBytes(ErrPath);
    return R;
}

// Names a case in failure messages: {"-platform", "offscreen", "--help"} gives "[-platform
// offscreen --help]", no arguments give "[]".
std::string Joined(const std::vector<std::string>& Args) {
    std::string S;
    for (const auto& A : Args) S += (S.empty() ? "" : " ") + A;
    return "[" + S + "]";
}

const std::string VersionLine =
    std::string("KL SQL Zugriff ") + KL_VERSION + " (unsoportet beta)\n";

// Of two information options the first one wins, and an option before them does not hide them.
// Near misses such as "-version" or "--help=x" count as ordinary arguments, so those runs go on to
// the display check and end with code 2.
TEST(CommandLine, InfoOptionsAnswerWithoutDisplayAndOtherArgumentsStartAsBefore) {
    enum class E { Version, Help, NormalStart };
    const struct {
        std::vector<std::string> Args;
        E Expect;
    } Cases[] = {
        {{"--version"}, E::Version},
        {{"--help"}, E::Help},
        {{"-h"}, E::Help},
        {{"-platform", "offscreen", "--help"}, E::Help},
        {{"--version", "--help"}, E::Version},
        {{"--help", "--version"}, E::Help},
        {{}, E::NormalStart},
        {{"--verbose"}, E::NormalStart},
        {{"-version"}, E::NormalStart},
        {{"--help=x"}, E::NormalStart},
    };
    for (const auto& C : Cases) {
        const TRun R = RunProgram(C.Args);
        const std::string Name = Joined(C.Args);
        switch (C.Expect) {
        case E::Version:
            EXPECT_EQ(R.Code, 0) << Name;
            EXPECT_EQ(R.Out, VersionLine) << Name;
            EXPECT_EQ(R.Err, "") << Name;
            break;
        case E::Help:
            EXPECT_EQ(R.Code, 0) << Name;
            // Searching backwards from position 0 can only match at the start, so this tests the
            // first line and leaves the rest of the help open.
            EXPECT_EQ(R.Out.rfind("Aufruf: klsqlzugriff [Optionen]\n", 0), 0u) << Name << R.Out;
            EXPECT_EQ(R.Err, "") << Name;
            break;
        case E::NormalStart: // without a display the usual start stops with its one line
            EXPECT_EQ(R.Code, 2) << Name;
            EXPECT_EQ(R.Out, "") << Name;
            EXPECT_NE(R.Err.find("keine grafische Anzeige erreichbar"), std::string::npos)
                << Name << R.Err;
            break;
        }
    }
}

TEST(CommandLine, HelpIsGermanAndFitsOneScreen) {
    const TRun R = RunProgram({"--help"});
    ASSERT_EQ(R.Code, 0);
    const QString Text = QString::fromUtf8(R.Out);
    // Decoding replaces invalid bytes with U+FFFD, so the text encoded again equals the output
    // only if that was valid UTF-8.
    EXPECT_EQ(Text.toUtf8().toStdString(), R.Out) << "not UTF-8";
    EXPECT_TRUE(Text.endsWith('\n'));
    // The final line break is cut off first, or split would count an empty line after it.
    const QStringList Lines = Text.chopped(1).split('\n');
    EXPECT_LE(Lines.size(), 24);
    // Counted in UTF-16 units, not bytes: "für" is 3 wide here, though it takes 4 bytes in UTF-8.
    for (const QString& Line : Lines) EXPECT_LE(Line.size(), 80) << Line.toStdString();
    for (const char* Word :
         {"--help", "--version", "Optionen", "für", "aliases.ini", "KLDB_ALIASES", "xvfb-run"})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(Word))) << Word;
}

// /dev/full opens normally but fails each write with "no space left". As buffered output may meet
// that error only when flushed, the program has to check the flush too before it reports success.
TEST(CommandLine, UnwritableOutputFailsWithAMessage) {
    for (const char* Option : {"--version", "--help"}) {
        const TRun R = RunProgram({Option}, "/dev/full");
        EXPECT_EQ(R.Code, 1) << Option;
        EXPECT_NE(R.Err.find("Ausgabe nicht möglich"), std::string::npos) << Option << R.Err;
    }
}

} // namespace
