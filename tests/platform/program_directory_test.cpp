/*
 * Checks where the program keeps its files and how that directory is first set up, using real
 * files in temporary directories. One group of tests feeds plain values to the functions that pick
 * a path: the XDG data directory, the home directory, or the start directory if it already holds
 * program files. The others find the sample batch files from the program's own path, pass them to
 * prepareUserProgramDirectory, and inspect the result on disk. That call returns the names of
 * samples it could not supply and throws ProgramDirectoryError when the directory cannot be used.
 */
#include "platform/desktop/program_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/desktop/dos_file_system.h"
#include "platform/desktop/machine_file.h"
#include "temp_directory.h"

namespace fs = std::filesystem;
using namespace platform::host;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// fails when the file is missing.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call. Existing content is replaced, but the parent directory must already exist.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// The samples as an installed program finds them: prefix/share/zarncomm beside prefix/bin.
struct InstalledSamples {
    // Must stay the first member: bin and samples are initialised from it in declaration order.
    test_support::TempDirectory prefix;
    fs::path bin = prefix.path() / "bin";
    fs::path samples = prefix.path() / "share" / "zarncomm";
    InstalledSamples() {
        fs::create_directories(bin);
        fs::create_directories(samples);
        // The two bodies differ so that a mixed-up copy would show.
        writeFile(samples / "MOVEFILE.BAT", "#!/bin/sh\necho move\n");
        writeFile(samples / "UNZIP.BAT", "#!/bin/sh\necho unzip\n");
    }
};

TEST(ProgramDirectory, TheUserDirectoryFollowsTheXdgRules) {
    EXPECT_EQ(userProgramDirectory("/data/x", "/home/u"), fs::path("/data/x/zarncomm"));
    EXPECT_EQ(userProgramDirectory("/data/x/", "/home/u"), fs::path("/data/x/zarncomm"));
    // Unset, empty or relative XDG_DATA_HOME: the default under the home directory.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        EXPECT_EQ(userProgramDirectory(xdg, "/home/u"), fs::path("/home/u/.local/share/zarncomm"))
            << (xdg ? xdg : "(unset)");
    }
    // Without $HOME the password database names the home directory.
    EXPECT_FALSE(userProgramDirectory(nullptr, "").empty());
    // A relative home yields an empty path, not one that depends on the working directory.
    EXPECT_TRUE(userProgramDirectory(nullptr, "not/absolute").empty());
}

TEST(ProgramDirectory, AStartDirectoryWithTheProgramsFilesIsKept) {
    test_support::TempDirectory start;
    const fs::path user = "/elsewhere/zarncomm";
    EXPECT_EQ(chooseProgramDirectory(start.path(), user), user);
    writeFile(start.path() / "phone.txt", "");
    fs::create_directory(start.path() / "ZARNCOMM.DAT.d");
    EXPECT_EQ(chooseProgramDirectory(start.path(), user), user);  // neither file
    for (const char* name : {"zarncomm.dat", "ZARNCOMM.DAT", "machine.ini"}) {
        // A fresh directory for each name shows that any one of these files is enough by itself.
        test_support::TempDirectory kept;
        writeFile(kept.path() / name, "");
        EXPECT_TRUE(holdsProgramFiles(kept.path())) << name;
        EXPECT_EQ(chooseProgramDirectory(kept.path(), user), kept.path()) << name;
    }
}

TEST(ProgramDirectory, FirstStartMakesTheDirectoryWithSamplesAndADriveOfItsOwn) {
    InstalledSamples installed;
    test_support::TempDirectory home;
    const fs::path directory = home.path() / ".local" / "share" / "zarncomm";
    // The executable is never created; the path alone leads from prefix/bin/zarncomm to
    // prefix/share/zarncomm.
    const fs::path samples = sampleBatchFilesDirectory(installed.bin / "zarncomm");
    ASSERT_EQ(samples, installed.samples);

    EXPECT_TRUE(prepareUserProgramDirectory(directory, samples).empty());
    struct stat status {};
    ASSERT_EQ(::stat(directory.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 is full access for the
    // owner and none for others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(::stat((home.path() / ".local").c_str(), &status), 0);
    // The parent had to be created too, and it gets the same private mode.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(readAll(directory / "UNZIP.BAT"), "#!/bin/sh\necho unzip\n");
    EXPECT_EQ(readAll(directory / "MOVEFILE.BAT"), "#!/bin/sh\necho move\n");

    // The machine file maps C: to the directory itself, so the program directory is C:\.
    const MachineFile machine = loadMachineFile(directory);
    EXPECT_EQ(machine.hostDirectoryByDrive.at('C'), directory.string());
    EXPECT_EQ(machine.deviceByPort.at("COM1"), "modem");
    // The DOS current directory is derived from the process's own, so this move comes before the
    // questions below.
    ASSERT_EQ(::chdir(directory.c_str()), 0);
    DosFileSystem files(machine.hostDirectoryByDrive);
    EXPECT_EQ(files.currentDirectory(), "C:\\");
    EXPECT_EQ(files.currentDirectoryOffTheDrives(), "");
    // The working directory is shared by the whole process, so later tests would otherwise start
    // inside this test's directory.
    ASSERT_EQ(::chdir("/"), 0);
}

TEST(ProgramDirectory, AnExistingSetUpIsNeverOverwritten) {
    InstalledSamples installed;
    test_support::TempDirectory home;
    const fs::path directory = home.path() / "zarncomm";
    fs::create_directory(directory);
    // The user's own batch file (in any case) stays; the missing sample is added.
    writeFile(directory / "movefile.bat", "mine\n");
    prepareUserProgramDirectory(directory, installed.samples);
    EXPECT_EQ(readAll(directory / "movefile.bat"), "mine\n");
    int batchFiles = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        // Each match adds 1: the user's file alone gives 1, and a sample copied beside it on a
        // case-sensitive file system would give 2.
        batchFiles +=
            entry.path().filename() == "movefile.bat" || entry.path().filename() == "MOVEFILE.BAT";
    }
    EXPECT_EQ(batchFiles, 1);  // no second copy beside the user's own
    EXPECT_TRUE(fs::exists(directory / "UNZIP.BAT"));

    // Once it has its machine file the directory is left alone, also a deleted sample.
    writeFile(directory / "machine.ini", "[drives]\nC=/\n");
    fs::remove(directory / "UNZIP.BAT");
    prepareUserProgramDirectory(directory, installed.samples);
    EXPECT_EQ(readAll(directory / "machine.ini"), "[drives]\nC=/\n");
    EXPECT_FALSE(fs::exists(directory / "UNZIP.BAT"));
}

TEST(ProgramDirectory, MissingSamplesAreReportedAndTheDirectoryStillMade) {
    test_support::TempDirectory home;
    const fs::path directory = home.path() / "zarncomm";
    EXPECT_TRUE(sampleBatchFilesDirectory(home.path() / "bin" / "zarncomm").empty());
    const std::vector<std::string> missing = prepareUserProgramDirectory(directory, fs::path());
    EXPECT_EQ(missing, (std::vector<std::string>{"MOVEFILE.BAT", "UNZIP.BAT"}));
    EXPECT_TRUE(fs::exists(directory / "machine.ini"));
}

TEST(ProgramDirectory, ADirectoryThatCannotBeUsedIsReported) {
    test_support::TempDirectory home;
    // A regular file stands where a parent directory is needed, so creation fails whatever the
    // user's permissions.
    writeFile(home.path() / "file", "");
    EXPECT_THROW(prepareUserProgramDirectory(home.path() / "file" / "zarncomm", fs::path()),
                 ProgramDirectoryError);
    // A name machine.ini cannot carry (it would map C: elsewhere) is refused, not written.
    const fs::path blank = home.path() / "ends in a blank ";
    EXPECT_THROW(prepareUserProgramDirectory(blank, fs::path()), ProgramDirectoryError);
    EXPECT_FALSE(fs::exists(blank / "machine.ini"));
}

TEST(ProgramDirectory, TheBuildTreeHoldsItsOwnSamples) {
    test_support::TempDirectory build;
    fs::create_directories(build.path() / "share" / "zarncomm");
    writeFile(build.path() / "share" / "zarncomm" / "MOVEFILE.BAT", "");
    // Here the program lies directly beside share, with no bin level between, and one sample is
    // enough for the directory to be found.
    EXPECT_EQ(sampleBatchFilesDirectory(build.path() / "zarncomm"),
              build.path() / "share" / "zarncomm");
}

}  // namespace
