/*
 * Runs real batch files and host programs through the launcher and follows them to their end. The
 * fixture puts drive C on a temporary directory and makes its WORK directory the current one of
 * the whole process. The launcher tells the Recorder of starts, output and ends; waitUntilGone
 * keeps asking for the window until it has gone, and the tests look at output and exit status only
 * after that. Commands that are refused give a result of 31 or less.
 */
#include "platform/desktop/posix_program_launcher.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/desktop/dos_file_system.h"
#include "temp_directory.h"

using platform::ShowWindowAs;
using platform::host::DosFileSystem;
using platform::host::PosixProgramLauncher;
using platform::host::ProgramWatcher;
namespace fs = std::filesystem;

namespace {

// The file is created without execute permission, so a batch file written here can run only if the
// launcher hands it to a shell.
void writeHost(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Recorder : ProgramWatcher {
    void programStarted(int id, const std::string& title, ShowWindowAs show) override {
        started.push_back(title);
        lastId = id;
        lastShow = show;
    }
    // Output is joined whichever program it came from, so a test that runs several in turn can
    // check their order in one string.
    void programOutput(int, const std::string& bytes) override { output += bytes; }
    void programEnded(int id, int status) override {
        ended.push_back(id);
        exitStatus = status;
    }
    std::vector<std::string> started;
    std::vector<int> ended;
    std::string output;
    int lastId = 0;
    // Starts at a value no exiting program gives, so a missing end is not taken for success.
    int exitStatus = -1;
    ShowWindowAs lastShow = ShowWindowAs::Normal;
};

// Drive C on a temporary directory, the program directory C:\PROG, the current directory
// C:\WORK; the host's current directory is put back afterwards.
class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        // Links in the path are resolved so that it matches, letter for letter, what a program
        // prints for its directory.
        root = fs::canonical(temp.path());
        fs::create_directories(root / "PROG");
        fs::create_directories(root / "WORK");
        char buffer[PATH_MAX];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        saved = buffer;
        ASSERT_EQ(::chdir((root / "WORK").c_str()), 0);
        launcher.setWatcher(&recorder);
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time that goes.
    void TearDown() override { ASSERT_EQ(::chdir(saved.c_str()), 0); }

    // Follows the program until its window is gone (at most ten seconds).
    bool waitUntilGone(const std::string& title) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (launcher.findWindow(title)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::vector<pollfd> waiting;
            // The descriptors are asked for again on each pass because they go away as programs
            // end. With none left, the poll is simply a pause of 20 milliseconds.
            for (int fd : launcher.outputDescriptors()) waiting.push_back({fd, POLLIN, 0});
            ::poll(waiting.data(), waiting.size(), 20);
        }
        return true;
    }

    test_support::TempDirectory temp;
    fs::path root;
    std::string saved;
    // Built before SetUp runs, while root is still empty, so the path is worked out here from
    // temp. The members depend on this order: temp, then files, then launcher.
    DosFileSystem files{{{'C', fs::canonical(temp.path()).string()}}};
    PosixProgramLauncher launcher{files, "C:\\PROG\\"};
    Recorder recorder;
};

TEST_F(Launcher, RunsABatchFileWithShellAndHostPathArguments) {
    // The file's name differs in case from the command's, and the script writes to both output
    // streams and ends with a status of its own.
    writeHost(root / "PROG" / "Report.bat",
              "echo \"args: $1 $2 $3\"\necho \"in: $(pwd)\"\necho oops >&2\nexit 3\n");
    fs::create_directories(root / "Board");
    int started =
        launcher.winExec("C:\\PROG\\REPORT.BAT 12 C:\\BOARD C:\\PROG\\", ShowWindowAs::Minimised);
    // By the convention of WinExec, results above 31 mean the program started and lower ones are
    // error codes.
    EXPECT_GT(started, 31);
    EXPECT_EQ(recorder.started, std::vector<std::string>{"REPORT"});
    EXPECT_EQ(recorder.lastShow, ShowWindowAs::Minimised);
    // The window was announced as "REPORT"; finding it does not depend on case.
    ASSERT_TRUE(waitUntilGone("Report"));
    EXPECT_EQ(recorder.ended, std::vector<int>{recorder.lastId});
    EXPECT_EQ(recorder.exitStatus, 3);
    // "12" is no path and passes unchanged. C:\BOARD becomes the host's directory in its real
    // spelling, Board, and a closing backslash becomes a slash. The line from the error stream
    // arrives in the same output, in its turn.
    std::string expected = "args: 12 " + (root / "Board").string() + " " +
                           (root / "PROG").string() + "/\nin: " + (root / "WORK").string() +
                           "\noops\n";
    EXPECT_EQ(recorder.output, expected);
    EXPECT_TRUE(launcher.outputDescriptors().empty());
}

TEST_F(Launcher, FollowsTheWindowWhileTheProgramRuns) {
    writeHost(root / "WORK" / "SLOW.BAT", "read line\n");  // ends when its input closes
    writeHost(root / "WORK" / "WAIT.BAT", "sleep 0.3\n");
    // The title is the file name alone, without directories, extension or arguments.
    EXPECT_EQ(PosixProgramLauncher::titleOf("\\TERM\\UNZIP.BAT 12 \\TERM\\MYBBS"), "UNZIP");
    ASSERT_GT(launcher.winExec("wait.bat", ShowWindowAs::Normal), 31);
    EXPECT_TRUE(launcher.findWindow("WAIT"));
    EXPECT_FALSE(launcher.findWindow("UNZIP"));
    EXPECT_EQ(launcher.outputDescriptors().size(), 1u);
    ASSERT_TRUE(waitUntilGone("WAIT"));
    EXPECT_FALSE(launcher.findWindow("WAIT"));
    // Standard input is empty, so nothing waits for a keyboard that is not there.
    ASSERT_GT(launcher.winExec("SLOW", ShowWindowAs::Normal), 31);
    // The script's read meets the end of its input at once; were it left waiting, the ten seconds
    // would run out.
    EXPECT_TRUE(waitUntilGone("SLOW"));
}

struct ProcessState {
    bool exists = false;
    char state = '?';
    unsigned long long startTime = 0;  // in clock ticks since boot
};

// For a process that does not exist the file cannot be opened, the text stays empty, and exists
// stays false.
ProcessState processState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t nameEnd = stat.rfind(')');  // the name may hold blanks and parentheses
    if (nameEnd == std::string::npos) return {};
    std::istringstream fields(stat.substr(nameEnd + 1));
    ProcessState found;
    fields >> found.state;
    std::string skipped;
    // The text after the name starts at field 3, the state. Skipping fields 4 to 21 leaves field
    // 22, the start time, to be read next.
    for (int field = 4; field < 22; ++field) fields >> skipped;
    found.exists = static_cast<bool>(fields >> found.startTime);
    return found;
}

// The user closed the DOS window: the program ends, politely when it listens, by force after
// the grace when it does not, and what it started in the background goes with it.
TEST_F(Launcher, EndingAProgramEndsItsWholeGroupAfterAPoliteAsk) {
    struct Case {
        const char* file;
        const char* script;
        int exitStatus;
        bool waitsForTheGrace;
    };
    // A shell killed by a signal is reported as 128 plus its number: 143 for TERM, 137 for KILL.
    // The second script ignores TERM, and the sleeps it starts inherit that, so only KILL ends
    // them.
    for (const Case& c : {
             Case{"LISTENS.BAT", "sleep 60 &\necho $! > child.pid\nsleep 60\n", 128 + 15, false},
             Case{"DEAF.BAT", "trap '' TERM\nsleep 60 &\necho $! > child.pid\nsleep 60\n", 128 + 9,
                  true},
         }) {
        SCOPED_TRACE(c.file);
        writeHost(root / "WORK" / c.file, c.script);
        // Otherwise the second case could read the number of the first case's child.
        fs::remove(root / "WORK" / "child.pid");
        ASSERT_GT(launcher.winExec(c.file, ShowWindowAs::Normal), 31);
        const std::string title = PosixProgramLauncher::titleOf(c.file);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t child = 0;
        // The script may not have written the number yet; a missing or empty file leaves child at
        // 0 and the loop tries again.
        while (child == 0 && std::chrono::steady_clock::now() < deadline) {
            ::usleep(10000);
            std::ifstream(root / "WORK" / "child.pid") >> child;
        }
        ASSERT_GT(child, 0);
        // Taken while the child surely runs, as its start time is what identifies it later.
        const ProcessState before = processState(child);
        ASSERT_TRUE(before.exists);
        const auto asked = std::chrono::steady_clock::now();
        launcher.end(recorder.lastId);
        ASSERT_TRUE(waitUntilGone(title));
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(recorder.exitStatus, c.exitStatus);
        if (c.waitsForTheGrace) {
            // An earlier end would mean that force was used before the grace had passed.
            EXPECT_GE(took, std::chrono::milliseconds(PosixProgramLauncher::endGraceMilliseconds));
        }
        // The background child was in the program's group: it is gone too, or at most a zombie
        // not yet reaped by its new parent, once the signal has reached it. Its number may
        // already belong to another process, told apart by its start time.
        auto childRuns = [&] {
            const ProcessState now = processState(child);
            return now.exists && now.startTime == before.startTime && now.state != 'Z';
        };
        const auto childDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (childRuns() && std::chrono::steady_clock::now() < childDeadline) ::usleep(10000);
        EXPECT_FALSE(childRuns()) << "the background child " << child << " outlived its program";
    }
}

TEST_F(Launcher, FindsTheProgramHereThenInTheProgramDirectoryThenOnThePath) {
    writeHost(root / "PROG" / "WHERE.BAT", "echo program directory\n");
    // The command gives no extension and the current directory has no such file, so the one in the
    // program directory is found.
    ASSERT_GT(launcher.winExec("WHERE", ShowWindowAs::Normal), 31);
    ASSERT_TRUE(waitUntilGone("WHERE"));
    // Both directories now hold the name, and the current one comes first.
    writeHost(root / "WORK" / "WHERE.BAT", "echo current directory\n");
    ASSERT_GT(launcher.winExec("WHERE", ShowWindowAs::Normal), 31);
    ASSERT_TRUE(waitUntilGone("WHERE"));
    // The name is in capitals, yet the host's echo is found on the path.
    ASSERT_GT(launcher.winExec("ECHO from the host", ShowWindowAs::Normal), 31);
    ASSERT_TRUE(waitUntilGone("ECHO"));
    EXPECT_EQ(recorder.output, "program directory\ncurrent directory\nfrom the host\n");
}

TEST_F(Launcher, RefusesWhatCannotRunAndNeverUsesAShell) {
    writeHost(root / "WORK" / "DATA.EXE", "not a program");
    // The DOS error codes: 2 for a file not found, 3 for a path not found, and 11 for a file that
    // is not a program.
    EXPECT_EQ(launcher.winExec("NOSUCH.BAT", ShowWindowAs::Normal), 2);
    EXPECT_EQ(launcher.winExec("NOSUCHPROGRAMANYWHERE", ShowWindowAs::Normal), 2);
    EXPECT_EQ(launcher.winExec("C:\\NODIR\\X.BAT", ShowWindowAs::Normal), 3);
    EXPECT_EQ(launcher.winExec("DATA.EXE", ShowWindowAs::Normal), 11);
    EXPECT_EQ(launcher.winExec("", ShowWindowAs::Normal), 2);
    writeHost(root / "WORK" / "ARGS.BAT", "for a in \"$@\"; do echo \"[$a]\"; done\n");
    // The batch file is there; the argument that climbs above the drive's root is what refuses the
    // command, and nothing is started.
    EXPECT_EQ(launcher.winExec("ARGS.BAT C:\\..\\ESCAPE", ShowWindowAs::Normal), 3);
    EXPECT_TRUE(recorder.started.empty());

    ASSERT_GT(
        launcher.winExec("ARGS.BAT $(touch PWNED) ;ls \"two words\" `id`", ShowWindowAs::Normal),
        31);
    ASSERT_TRUE(waitUntilGone("ARGS"));
    // The command line is split at blanks, and only double quotes hold words together, so "$(touch
    // PWNED)" arrives as two plain arguments.
    EXPECT_EQ(recorder.output, "[$(touch]\n[PWNED)]\n[;ls]\n[two words]\n[`id`]\n");
    EXPECT_FALSE(fs::exists(root / "WORK" / "PWNED"));
}

// The sample UNZIP.BAT unpacks picture 12's archive into the board's directory.
TEST_F(Launcher, SampleUnzipBatchUnpacksOnlyThePictureAndNeverALink) {
    // Three steps up from this source file. The current directory is now WORK, so this needs the
    // compiler to have been given an absolute path.
    const fs::path repository = fs::path(__FILE__).parent_path().parent_path().parent_path();
    ASSERT_TRUE(fs::exists(repository / "UNZIP.BAT"));
    if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
        GTEST_SKIP() << "zip and unzip are needed";
    }
    fs::copy_file(repository / "UNZIP.BAT", root / "PROG" / "UNZIP.BAT");
    const fs::path pack = root / "WORK" / "pack";
    const fs::path board = root / "PROG" / "MYBBS";
    struct Case {
        const char* what;
        const char* packCommands;  // run in pack/, making ../12.ZIP
        bool pictureArrives;
    };
    // The commands are chained with &&, so a failing step shows in the status checked below,
    // before the batch file runs.
    const Case cases[] = {
        {"the picture beside files that must stay packed",
         "mkdir -p sub && echo evil > sub/x && echo evil > UNZIP.BAT && printf 'BM picture' > "
         "12.bmp && zip -q -r ../12.ZIP 12.bmp UNZIP.BAT sub",
         true},
        {"a picture that is a link",
         "ln -s /etc/passwd 12.bmp && zip -q --symlinks ../12.ZIP 12.bmp", false},
        {"an archive without the picture (unzip's warning)",
         "echo x > 13.bmp && zip -q ../12.ZIP 13.bmp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the pack and the board, so nothing unpacked earlier can be
        // taken for its result.
        fs::remove_all(pack);
        fs::remove_all(board);
        fs::create_directories(pack);
        const std::string command = "cd '" + pack.string() + "' && " + c.packCommands;
        ASSERT_EQ(std::system(command.c_str()), 0);

        // The paths name no drive, and the archive is found in WORK, the current directory.
        ASSERT_GT(launcher.winExec("\\PROG\\UNZIP.BAT 12 \\PROG\\MYBBS", ShowWindowAs::Normal), 31);
        ASSERT_TRUE(waitUntilGone("UNZIP"));
        EXPECT_EQ(recorder.exitStatus == 0, c.pictureArrives) << recorder.output;
        EXPECT_FALSE(fs::exists(root / "WORK" / "12.ZIP"));  // the archive goes in every case
        std::vector<std::string> unpacked;
        if (fs::exists(board)) {
            for (const auto& entry : fs::directory_iterator(board)) {
                unpacked.push_back(entry.path().filename().string());
                // symlink_status looks at the entry itself; status would follow a link and report
                // its target.
                EXPECT_FALSE(fs::is_symlink(entry.symlink_status())) << entry.path();
            }
        }
        // The whole list is compared, so an extra file fails too. The picture was packed as 12.bmp
        // and arrives in capitals.
        EXPECT_EQ(unpacked, c.pictureArrives ? std::vector<std::string>{"12.BMP"}
                                             : std::vector<std::string>{});
        if (c.pictureArrives) {
            std::ifstream picture(board / "12.BMP");
            std::ostringstream text;
            text << picture.rdbuf();
            EXPECT_EQ(text.str(), "BM picture");
            EXPECT_TRUE(files.exists("C:\\PROG\\MYBBS\\12.BMP"));  // as the program looks for it
        }
        EXPECT_FALSE(fs::exists(root / "PROG" / "sub"));
        // The archive carries a five-byte UNZIP.BAT of its own; an unchanged size shows that it
        // did not replace the script.
        EXPECT_EQ(fs::file_size(root / "PROG" / "UNZIP.BAT"),
                  fs::file_size(repository / "UNZIP.BAT"));
    }
}

}  // namespace
