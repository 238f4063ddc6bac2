/*
 * Runs DosFileSystem against real directories: a test lays out files with plain host calls, works
 * on them through DOS paths, then checks both the DOS error number and what is left on the host.
 * The drive's root is the "c" directory inside a temporary one, so anything beside it is off the
 * drive while still under the test's control. Lookups are often repeated before the host is
 * changed, to show that remembered answers do not outlive the change. Current directory, umask and
 * open-file limit belong to the whole process, so they are put back after use.
 */
#include "platform/desktop/dos_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "failing_writes.h"
#include "platform/desktop/atomic_save.h"
#include "temp_directory.h"

using platform::DosDirectoryEntry;
using platform::OpenMode;
using platform::SearchHandle;
using platform::SeekOrigin;
using platform::host::DosFileSystem;
namespace attr = platform::dos_attribute;
namespace fs = std::filesystem;

namespace {

// Makes missing parent directories and replaces what the file held. The file is closed when the
// call returns, so its content can be read at once.
void writeHost(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, just as an empty one does. Where that
// matters, a test must ask for the file's existence separately.
std::string readHost(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A drive C on a fresh temporary directory; the host's current directory is put back after
// each test.
class DosFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        // Resolved in full, so that expected paths can be compared letter by letter even if the
        // temporary directory is reached through a link.
        root = fs::canonical(temp.path()) / "c";
        fs::create_directories(root);
        char buffer[PATH_MAX];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        savedDirectory = buffer;
        // Names without a drive or a leading backslash are looked up from here, as the tests that
        // open "DATA\README.TXT" expect.
        ASSERT_EQ(::chdir(root.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(savedDirectory.c_str()), 0); }

    // Returns up to 4096 bytes of content, or the DOS error as text such as "<error 3>", so that
    // one comparison can expect either.
    std::string readDos(const std::string& path) {
        int error = -1;
        int handle = files.open(path, OpenMode::Read, &error);
        if (handle < 0) return "<error " + std::to_string(error) + ">";
        char buffer[4096];
        int32_t got = files.read(handle, buffer, sizeof buffer, &error);
        files.close(handle);
        // A failed read returns a negative count, which would turn into an enormous length; it is
        // taken as nothing read.
        return std::string(buffer, static_cast<size_t>(std::max(got, 0)));
    }

    // The names a search finds, in order.
    std::vector<std::string> find(const std::string& pattern, uint8_t mask, int* status = nullptr) {
        std::vector<std::string> names;
        SearchHandle search = 0;
        DosDirectoryEntry entry;
        int result = files.findFirst(pattern, mask, &search, &entry);
        // The caller gets the result of the first call alone: 0 for a match, otherwise the DOS
        // error. How the search ended is checked below instead.
        if (status != nullptr) *status = result;
        while (result == 0) {
            names.push_back(entry.name);
            result = files.findNext(search, &entry);
        }
        // A search that found something must end with 18, DOS's "no more files", and not break off
        // with another error.
        if (!names.empty()) {
            EXPECT_EQ(result, 18);
        }
        return names;
    }

    test_support::TempDirectory temp;
    fs::path root;
    std::string savedDirectory;
    // Built before SetUp runs, when root is still empty, which is why the path is worked out again
    // here. The directory "c" does not exist yet at that point, so a drive must accept a directory
    // that comes later. temp has to stay declared above this member, since members are initialised
    // in that order.
    DosFileSystem files{{{'C', (fs::canonical(temp.path()) / "c").string()}}};
};

TEST_F(DosFiles, LooksUpEachComponentWithoutRegardToCase) {
    writeHost(root / "Data" / "ReadMe.txt", "hello");
    EXPECT_EQ(readDos("C:\\DATA\\README.TXT"), "hello");
    EXPECT_EQ(readDos("c:\\data\\readme.txt"), "hello");
    EXPECT_EQ(readDos("C:/Data/ReadMe.TXT"), "hello");
    EXPECT_EQ(readDos("DATA\\README.TXT"), "hello");  // from the current directory
    // "." and ".." are worked out within the path, and the dot at the end, an empty extension, is
    // dropped.
    EXPECT_EQ(readDos("C:\\DATA\\.\\..\\DATA\\README.TXT."), "hello");
    EXPECT_TRUE(files.exists("C:\\DATA\\README.TXT"));
    EXPECT_FALSE(files.exists("C:\\DATA"));  // a directory is not a file
    EXPECT_EQ(files.hostPath("C:\\DATA\\README.TXT"), (root / "Data" / "ReadMe.txt").string());
    // For a file that does not exist yet, the directories get their host spelling and the last
    // name stays as the program wrote it. That is the path a create would use.
    EXPECT_EQ(files.hostPath("C:\\DATA\\NEW.TXT"), (root / "Data" / "NEW.TXT").string());
}

TEST_F(DosFiles, CreatesWithTheProgramsOwnSpellingAndReusesAnExistingFile) {
    int error = -1;
    int handle = files.create("C:\\Fresh.Txt", &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(files.write(handle, "abc", 3, &error), 3);
    EXPECT_EQ(files.close(handle), 0);
    EXPECT_EQ(readHost(root / "Fresh.Txt"), "abc");

    // Another spelling of an existing name empties that file; it makes no second one.
    handle = files.create("c:\\FRESH.TXT", &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.write(handle, "xy", 2, &error), 2);
    files.close(handle);
    EXPECT_EQ(readHost(root / "Fresh.Txt"), "xy");
    // On a host that ignores case both spellings exist and are one file, so existence alone would
    // not prove a second file was made.
    EXPECT_FALSE(fs::exists(root / "FRESH.TXT") &&
                 !fs::equivalent(root / "FRESH.TXT", root / "Fresh.Txt"));

    EXPECT_EQ(files.makeDirectory("C:\\NewDir"), 0);
    EXPECT_TRUE(fs::is_directory(root / "NewDir"));
    // Another spelling of a directory already there: 5, access denied, and no second directory.
    EXPECT_EQ(files.makeDirectory("C:\\NEWDIR"), 5);
    handle = files.create("C:\\NEWDIR\\Inner.Dat", &error);
    ASSERT_GE(handle, 0);
    files.close(handle);
    EXPECT_TRUE(fs::exists(root / "NewDir" / "Inner.Dat"));
}

TEST_F(DosFiles, AnAliasKeepsNamingItsDirectoryWhenANewNameSortsBeforeIt) {
    writeHost(root / "zarn-e2e-session" / "zarncomm.dat", "ours");
    ASSERT_EQ(::chdir((root / "zarn-e2e-session").c_str()), 0);
    const std::string programDirectory = files.currentDirectory();
    // The stem "ZARN-E" is the first six characters of the long name. Asking for the current
    // directory is what gives the alias, and a program may then hold on to that path for its whole
    // run.
    EXPECT_EQ(programDirectory, "C:\\ZARN-E~1");
    // Another program makes a directory beside it whose name sorts first.
    writeHost(root / "zarn-e2e-aaaa" / "zarncomm.dat", "theirs");
    // In a fresh listing "zarn-e2e-aaaa" would come first and get ~1. The alias already handed out
    // must keep its meaning, so the newcomer gets ~2.
    EXPECT_EQ(readDos(programDirectory + "\\ZARNCOMM.DAT"), "ours");
    EXPECT_EQ(readDos("C:\\ZARN-E~2\\ZARNCOMM.DAT"), "theirs");
}

TEST_F(DosFiles, LongHostNamesAppearUnderStableAliasesThatOpenThem) {
    writeHost(root / "Downloads" / "x", "");
    writeHost(root / "Downloads2" / "x", "");
    writeHost(root / "long file name.text", "long");
    writeHost(root / "archive.tar.gz", "gz");
    writeHost(root / "caf\xc3\xa9 menu.txt", "menu");
    writeHost(root / "SHORT.TXT", "short");
    // "archive.tar.gz" loses its inner dot and becomes "ARCHIVETAR", cut to "ARCHIV~1" with the
    // extension "GZ". The accented letter is two bytes but one "_", the extension "text" is cut to
    // "TEX", and "Downloads" needs an alias because it has nine letters.
    std::vector<std::string> expected = {"ARCHIV~1.GZ", "CAF_ME~1.TXT", "DOWNLO~1",
                                         "DOWNLO~2",    "LONGFI~1.TEX", "SHORT.TXT"};
    std::vector<std::string> listed = find("C:\\*.*", attr::directory);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // The same names give the same aliases, in another instance too, and with other names
    // added beside them.
    writeHost(root / "zebra stripes.doc", "");
    // This instance has given no aliases itself, so it shows that the numbers follow from the
    // names on the disk.
    DosFileSystem again{{{'C', root.string()}}};
    DosDirectoryEntry entry;
    SearchHandle search = 0;
    ASSERT_EQ(again.findFirst("C:\\DOWNLO~2", attr::directory, &search, &entry), 0);
    EXPECT_EQ(entry.name, "DOWNLO~2");
    EXPECT_EQ(again.hostPath("C:\\DOWNLO~2\\X"), (root / "Downloads2" / "x").string());

    EXPECT_EQ(readDos("C:\\LONGFI~1.TEX"), "long");
    EXPECT_EQ(readDos("c:\\archiv~1.gz"), "gz");
    EXPECT_EQ(readDos("C:\\CAF_ME~1.TXT"), "menu");
    EXPECT_EQ(readDos("C:\\archive.tar.gz"), "gz");  // the long name itself also opens it

    ASSERT_EQ(::chdir((root / "Downloads").c_str()), 0);
    // The current directory is told by its alias, so that the path a program gets back is made of
    // 8.3 names.
    EXPECT_EQ(files.currentDirectory(), "C:\\DOWNLO~1");
}

TEST_F(DosFiles, NamesDifferingOnlyInCaseResolveTheSameWayEveryTime) {
    writeHost(root / "readme.txt", "lower");
    writeHost(root / "README.TXT", "upper");
    for (int round = 0; round < 3; ++round) {
        // Both host names fold to the same DOS name. "README.TXT" comes first in byte order and
        // owns it, however the program spells it; the other file can be reached by its alias
        // alone.
        EXPECT_EQ(readDos("C:\\README.TXT"), "upper");
        EXPECT_EQ(readDos("C:\\readme.txt"), "upper");
        EXPECT_EQ(readDos("C:\\README~1.TXT"), "lower");
    }
    std::vector<std::string> expected = {"README.TXT", "README~1.TXT"};
    // Not sorted before the comparison, so the order in which the search gives the names is
    // checked as well.
    EXPECT_EQ(find("C:\\*.TXT", 0), expected);
}

TEST_F(DosFiles, PathsStayInsideTheDrives) {
    // One level above the drive's root: a single ".." too many would reach it.
    fs::path outside = fs::canonical(temp.path()) / "secret.txt";
    writeHost(outside, "secret");
    writeHost(root / "inside.txt", "inside");
    int error = 0;
    const char* escapes[] = {"C:\\..\\secret.txt", "C:..\\secret.txt", "..\\secret.txt",
                             "C:\\NOSUCH\\..\\..\\secret.txt", "Q:\\secret.txt"};
    for (const char* path : escapes) {
        EXPECT_EQ(files.open(path, OpenMode::Read, &error), -1) << path;
        // The answer is 3, path not found, whether the path climbs above the root or names a drive
        // that does not exist.
        EXPECT_EQ(error, 3) << path;
        EXPECT_EQ(files.hostPath(path), "") << path;
    }
    // An absolute host path is a path on the drive, not on the host.
    std::string hostAbsolute = outside.string();
    // The slash at the front means the root of the current drive, so the search begins with a
    // directory of that name on drive C.
    EXPECT_EQ(files.open(hostAbsolute, OpenMode::Read, &error), -1);
    EXPECT_EQ(files.hostPath(hostAbsolute), "");  // there is no C:\TMP

    // The name with a zero byte is built with its length, 6, because a plain literal would end at
    // the zero and leave the valid name "A".
    const std::string badNames[] = {"C:\\A*B",      "C:\\A?",    "C:\\.hidden",
                                    "C:\\\x01",     "C:\\A\x7f", std::string("C:\\A\0B", 6),
                                    "C:\\DIR\\\\X", ""};
    for (const std::string& path : badNames) {
        EXPECT_EQ(files.create(path, &error), -1) << path;
        EXPECT_EQ(error, 3) << path;
        EXPECT_EQ(files.makeDirectory(path), 3) << path;
    }
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(root)) left.push_back(item.path().filename());
    // None of the refused names may have left a file or directory behind, under its own spelling
    // or a changed one.
    EXPECT_EQ(left, std::vector<std::string>{"inside.txt"});

    // Other characters a DOS name cannot hold reach the host as "_", the same way each time.
    struct Case {
        std::string dosPath;
        const char* hostName;
    };
    // One "_" for each refused character, so different DOS names can meet in one host name. The
    // bytes of 0x80 and up are single DOS characters here, not UTF-8, and each gives its own
    // underscore.
    const Case replaced[] = {{"C:\\My File.zip", "My_File.zip"},
                             {"C:\\A|B<C>D", "A_B_C_D"},
                             {"C:\\A\"B:C;D+E,F=G[H]", "A_B_C_D_E_F_G_H_"},
                             {"C:\\\x82T\x82.TXT", "_T_.TXT"}};
    for (const Case& c : replaced) {
        int handle = files.create(c.dosPath, &error);
        ASSERT_GE(handle, 0) << c.dosPath;
        files.close(handle);
        EXPECT_TRUE(fs::exists(root / c.hostName)) << c.dosPath;
        // Looking up has to replace characters exactly as creating does, or a program could not
        // find the file it has just made.
        EXPECT_TRUE(files.exists(c.dosPath)) << c.dosPath;
        EXPECT_EQ(files.hostPath(c.dosPath), (root / c.hostName).string());
    }
}

TEST_F(DosFiles, WritingNeverGoesThroughALink) {
    // Links in the receive directory to places outside it: a dangling one and one to a file.
    const fs::path outside = fs::canonical(temp.path()) / "outside";
    fs::create_directories(outside);
    writeHost(outside / "target.txt", "keep");
    // The target does not exist. A create that followed this link would make the file outside the
    // drive, which is what is checked for at the end.
    fs::create_symlink(outside / "made.txt", root / "DANGLE.TXT");
    fs::create_symlink(outside / "target.txt", root / "LINK.TXT");
    int error = 0;
    for (const char* name : {"C:\\DANGLE.TXT", "C:\\LINK.TXT"}) {
        EXPECT_EQ(files.create(name, &error), -1) << name;
        EXPECT_EQ(error, 5) << name;
        // Opening to write is refused as creating is. With only create guarded, the file behind
        // LINK.TXT could still be changed this way.
        EXPECT_EQ(files.open(name, OpenMode::ReadWrite, &error), -1) << name;
        EXPECT_EQ(files.open(name, OpenMode::Write, &error), -1) << name;
    }
    EXPECT_FALSE(fs::exists(outside / "made.txt"));
    EXPECT_EQ(readHost(outside / "target.txt"), "keep");
}

TEST_F(DosFiles, LinksAreFollowedOnlyWhileTheyStayOnTheDrive) {
    const fs::path outside = fs::canonical(temp.path()) / "outside";
    fs::create_directories(outside);
    writeHost(outside / "secret.txt", "secret");
    writeHost(root / "Data" / "ReadMe.txt", "hello");
    fs::create_directories(root / "ZARN");
    fs::create_symlink(outside, root / "ZARN" / "OUTDIR");
    fs::create_symlink(outside / "secret.txt", root / "ZARN" / "OUTFILE.TXT");
    fs::create_symlink(root / "Data", root / "ZARN" / "INDIR");
    fs::create_symlink(root / "Data" / "ReadMe.txt", root / "ZARN" / "INFILE.TXT");
    int error = 0;

    // Off the drive: nothing made, written, opened, measured or entered.
    EXPECT_EQ(files.create("C:\\ZARN\\OUTDIR\\X.TXT", &error), -1);
    // A directory on the way that leads off the drive is a path not found, 3. When the last name
    // is itself such a link, as OUTFILE.TXT is below, the answer is 5, access denied.
    EXPECT_EQ(error, 3);
    EXPECT_EQ(files.makeDirectory("C:\\ZARN\\OUTDIR\\NEW"), 3);
    EXPECT_EQ(files.saveWholeFile("C:\\ZARN\\OUTDIR\\S.DAT", "x", 1, false), 3);
    EXPECT_EQ(files.open("C:\\ZARN\\OUTDIR\\SECRET.TXT", OpenMode::Read, &error), -1);
    EXPECT_EQ(files.open("C:\\ZARN\\OUTFILE.TXT", OpenMode::Read, &error), -1);
    EXPECT_EQ(error, 5);
    EXPECT_FALSE(files.exists("C:\\ZARN\\OUTFILE.TXT"));
    // The link can be named as an entry of its own, while a name behind a link that leaves the
    // drive is unreachable, whether or not it exists there.
    EXPECT_EQ(files.entryKind("C:\\ZARN\\OUTFILE.TXT"), platform::EntryKind::Link);
    EXPECT_EQ(files.entryKind("C:\\ZARN\\OUTDIR\\SECRET.TXT"), platform::EntryKind::Unreachable);
    EXPECT_EQ(files.changeDirectory("C:\\ZARN\\OUTDIR"), 3);
    int status = 0;
    // The mask 0x16 asks for hidden, system and directory entries too, so an empty result is not
    // due to entries being filtered out.
    EXPECT_EQ(find("C:\\ZARN\\OUTDIR\\*.*", 0x16, &status), std::vector<std::string>{});
    EXPECT_EQ(status, 3);
    SearchHandle handle = 0;
    platform::DosDirectoryEntry entry;
    ASSERT_EQ(files.findFirst("C:\\ZARN\\OUTFILE.TXT", attr::system, &handle, &entry), 0);
    EXPECT_EQ(entry.size, 0);  // listed as a system entry of its own, telling nothing
    EXPECT_EQ(entry.attributes & attr::system, attr::system);
    files.endSearch(handle);
    // With a mask of 0, INFILE.TXT is the one entry shown: it counts as the plain file it leads
    // to. The link to the outside file is a system entry and stays out.
    EXPECT_EQ(find("C:\\ZARN\\*.*", 0), (std::vector<std::string>{"INFILE.TXT"}));
    std::vector<std::string> outsideNames;
    for (const auto& e : fs::directory_iterator(outside))
        outsideNames.push_back(e.path().filename());
    EXPECT_EQ(outsideNames, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(readHost(outside / "secret.txt"), "secret");

    // Links that stay on the drive work as the directory and file they lead to.
    EXPECT_EQ(readDos("C:\\ZARN\\INFILE.TXT"), "hello");
    const int created = files.create("C:\\ZARN\\INDIR\\NEW.TXT", &error);
    ASSERT_GE(created, 0);
    files.close(created);
    // The new file lies in the directory the link leads to, seen here by that directory's own
    // path.
    EXPECT_TRUE(fs::exists(root / "Data" / "NEW.TXT"));
    EXPECT_TRUE(files.sameDirectory("C:\\ZARN\\INDIR", "C:\\DATA"));
    EXPECT_FALSE(files.sameDirectory("C:\\ZARN", "C:\\DATA"));
    EXPECT_EQ(files.changeDirectory("C:\\ZARN\\INDIR"), 0);
    // Told by where the directory really is and not by the link used to enter it.
    EXPECT_EQ(files.currentDirectory(), "C:\\DATA");
}

TEST_F(DosFiles, NoFormOfLinkOrSwapLeadsOffTheDrive) {
    const fs::path outside = fs::canonical(temp.path()) / "outside";
    writeHost(outside / "SECRET.TXT", "secret");
    writeHost(root / "Data" / "ReadMe.txt", "hello");
    // Each way a board's files could come to lead off the drive, at the place of directory SUB.
    struct Case {
        // what names the case in failure messages; make puts something at SUB that does not stay
        // on the drive. Each case starts without SUB, because the end of the loop removes it.
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"absolute link", [&] { fs::create_directory_symlink(outside, root / "SUB"); }},
        {"relative link", [&] { fs::create_directory_symlink("../outside", root / "SUB"); }},
        {"link to a link",
         [&] {
             fs::create_directory_symlink("../outside", root / "Data" / "Away");
             fs::create_directory_symlink("Data/Away", root / "SUB");
         }},
        {"link through ..", [&] { fs::create_directory_symlink("Data/../..", root / "SUB"); }},
        {"link to the host's root", [&] { fs::create_directory_symlink("/", root / "SUB"); }},
        // Known to the view as a directory of the drive, then swapped for a link between two
        // operations.
        {"directory swapped for a link",
         [&] {
             fs::create_directories(root / "SUB");
             writeHost(root / "SUB" / "SECRET.TXT", "inside");
             // This read makes SUB known as a proper directory before it is swapped. Relying on
             // that earlier look would let the next operations follow the new link.
             EXPECT_EQ(readDos("C:\\SUB\\SECRET.TXT"), "inside");
             fs::remove_all(root / "SUB");
             fs::create_directory_symlink(outside, root / "SUB");
         }},
    };
    for (const Case& c : cases) {
        c.make();
        // From the host's root the outside directory is reached by its full path, so that path is
        // put after SUB. The slashes are then turned into backslashes to make it a DOS path.
        const std::string secret = std::string(c.what) == "link to the host's root"
                                       ? "C:\\SUB" + outside.string()
                                       : "C:\\SUB\\SECRET.TXT";
        std::string dosSecret = secret;
        std::replace(dosSecret.begin(), dosSecret.end(), '/', '\\');
        int error = 0;
        EXPECT_EQ(files.open(dosSecret, OpenMode::Read, &error), -1) << c.what;
        // It must be 3, so the way there is refused. An answer of 2 would mean that the link had
        // been followed and the name looked for on the other side.
        EXPECT_EQ(error, 3) << c.what;
        EXPECT_EQ(files.open(dosSecret, OpenMode::ReadWrite, &error), -1) << c.what;
        EXPECT_FALSE(files.exists(dosSecret)) << c.what;
        EXPECT_EQ(files.entryKind(dosSecret), platform::EntryKind::Unreachable) << c.what;
        EXPECT_EQ(files.create("C:\\SUB\\NEW.TXT", &error), -1) << c.what;
        EXPECT_EQ(files.makeDirectory("C:\\SUB\\NEW"), 3) << c.what;
        EXPECT_EQ(files.remove(dosSecret), 3) << c.what;
        EXPECT_EQ(files.saveWholeFile("C:\\SUB\\S.DAT", "x", 1, false), 3) << c.what;
        EXPECT_EQ(files.changeDirectory("C:\\SUB"), 3) << c.what;
        // Even compared with itself, a path that leaves the drive is no directory, so the answer
        // is no.
        EXPECT_FALSE(files.sameDirectory("C:\\SUB", "C:\\SUB")) << c.what;
        EXPECT_EQ(files.freeSpace("C:\\SUB\\X"), -1) << c.what;
        int status = 0;
        EXPECT_EQ(find("C:\\SUB\\*.*", 0x16, &status), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(status, 3) << c.what;
        // The link itself is listed as a system entry that tells nothing of its target.
        SearchHandle handle = 0;
        DosDirectoryEntry entry;
        ASSERT_EQ(files.findFirst("C:\\SUB", attr::system | attr::directory, &handle, &entry), 0)
            << c.what;
        // Compared as a whole: the search also allows directories, yet the directory bit must be
        // absent, because it would tell what the link leads to.
        EXPECT_EQ(entry.attributes, attr::system) << c.what;
        files.endSearch(handle);

        std::vector<std::string> outsideNames;
        for (const auto& e : fs::directory_iterator(outside))
            outsideNames.push_back(e.path().filename());
        EXPECT_EQ(outsideNames, std::vector<std::string>{"SECRET.TXT"}) << c.what;
        EXPECT_EQ(readHost(outside / "SECRET.TXT"), "secret") << c.what;
        // Removes the link itself and leaves its target alone. The next line does nothing in the
        // cases that made no "Away", since removing a missing name is not an error.
        fs::remove(root / "SUB");
        fs::remove(root / "Data" / "Away");
    }

    // A link swapped in for a directory that stays on the drive works as that directory.
    fs::create_directory_symlink("Data", root / "SUB");
    // SUB was refused in the loop just before this. The refusal must not be remembered once the
    // name leads to a place on the drive.
    EXPECT_EQ(readDos("C:\\SUB\\README.TXT"), "hello");
    EXPECT_TRUE(files.sameDirectory("C:\\SUB", "C:\\DATA"));
}

TEST_F(DosFiles, ADrivesDirectoryIsTheOneItsPathNamesNow) {
    writeHost(root / "OLD.TXT", "old");
    EXPECT_EQ(readDos("C:\\OLD.TXT"), "old");
    // Replaced by a fresh directory (the program's own current directory stays in the old one).
    fs::rename(root, fs::canonical(temp.path()) / "before");
    // Makes the root directory again under its old path, since writeHost creates missing parents.
    writeHost(root / "NEW.TXT", "new");
    // The drive stands for a path and not for the directory found there at first. A descriptor
    // kept from the first look would still show OLD.TXT.
    EXPECT_EQ(readDos("C:\\NEW.TXT"), "new");
    EXPECT_FALSE(files.exists("C:\\OLD.TXT"));
    int error = 0;
    const int handle = files.create("C:\\MADE.TXT", &error);
    ASSERT_GE(handle, 0);
    files.close(handle);
    EXPECT_TRUE(fs::exists(root / "MADE.TXT"));

    // Replaced by a link to a directory elsewhere: nothing on the drive is reached.
    const fs::path outside = fs::canonical(temp.path()) / "outside";
    writeHost(outside / "SECRET.TXT", "secret");
    fs::remove_all(root);
    fs::create_directory_symlink(outside, root);
    // The root itself is now a link leading elsewhere, so each path on the drive fails with 3,
    // even for a file that exists behind the link.
    EXPECT_EQ(readDos("C:\\SECRET.TXT"), "<error 3>");
    EXPECT_EQ(files.create("C:\\MADE.TXT", &error), -1);
    EXPECT_FALSE(fs::exists(outside / "MADE.TXT"));
}

// A path used again and again is answered for without a look at each directory on it while
// nothing on the host says it may have changed; every way of putting another directory at a
// place on the path must still be seen at the next operation. The directories put in place
// spell their names otherwise ("File.txt"), so that only their own names find the file.
TEST_F(DosFiles, ADeepDirectoryIsTheOneItsPathNamesNowHoweverItChanged) {
    const fs::path outside = fs::canonical(temp.path()) / "outside";
    writeHost(outside / "File.txt", "outside");
    const fs::path a = root / "a";
    // The starting point of most cases: a/b/FILE.TXT, holding "first".
    const auto plain = [&] { writeHost(a / "b" / "FILE.TXT", "first"); };
    // setUp builds the tree in which the file reads "first", change alters the host behind the
    // view's back, and expected is what readDos must give right after.
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::function<void()> change;
        const char* expected;
    };
    const Case cases[] = {
        {"a directory above renamed, another made in its place", plain,
         [&] {
             fs::rename(a, root / "a-old");
             writeHost(a / "b" / "File.txt", "second");
         },
         "second"},
        {"the directory renamed, another made in its place", plain,
         [&] {
             fs::rename(a / "b", a / "b-old");
             writeHost(a / "b" / "File.txt", "second");
         },
         "second"},
        {"a directory above exchanged with another in one step", plain,
         [&] {
             writeHost(root / "z" / "b" / "File.txt", "second");
             // Both names exist before and after, and at no moment is one missing, so a check that
             // waits for a directory to disappear would not notice the exchange.
             ASSERT_EQ(
                 ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, (root / "z").c_str(), RENAME_EXCHANGE),
                 0);
         },
         "second"},
        {"a name above that now comes first", plain,
         [&] { writeHost(root / "A" / "b" / "File.txt", "second"); }, "second"},
        {"a directory above swapped for a link on the drive", plain,
         [&] {
             writeHost(root / "z" / "b" / "File.txt", "second");
             fs::rename(a, root / "a-old");
             fs::create_directory_symlink("z", a);
         },
         "second"},
        {"the target of a link above moved with its parent, another in its place",
         [&] {
             writeHost(root / "d" / "z" / "b" / "FILE.TXT", "first");
             fs::create_directory_symlink("d/z", a);
         },
         [&] {
             // The link itself is not touched; the directory holding its target is moved away.
             // Watching the link and its own directory closely is therefore not enough, as the way
             // to the target counts too.
             fs::rename(root / "d", root / "d-old");
             writeHost(root / "d" / "z" / "B" / "File.txt", "second");
         },
         "second"},
        {"the directory swapped for a link off the drive", plain,
         [&] {
             // The last directory now leads outside, where a File.txt exists with the text
             // "outside". Getting error 3 shows that it was not read.
             fs::rename(a / "b", a / "b-old");
             fs::create_directory_symlink(outside, a / "b");
         },
         "<error 3>"},
        {"a directory above removed", plain, [&] { fs::remove_all(a); }, "<error 3>"},
        {"the directory removed by another process", plain,
         [&] {
             // The removal comes from another process, so nothing the view might note about this
             // process's own calls can help. The parent waits for the child before it goes on.
             const pid_t child = ::fork();
             ASSERT_GE(child, 0);
             if (child == 0) {
                 fs::remove_all(a / "b");
                 ::_exit(0);
             }
             ASSERT_EQ(::waitpid(child, nullptr, 0), child);
         },
         "<error 3>"},
    };
    for (const Case& c : cases) {
        // Clears what the last case left, links included; remove_all takes away a link without
        // going into its target.
        for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
        c.setUp();
        // Asked several times over, so that the path is in regular use and may be answered from
        // memory when the change comes.
        for (int time = 0; time < 3; ++time) {
            ASSERT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "first") << c.what;
            ASSERT_TRUE(files.exists("C:\\A\\B\\FILE.TXT")) << c.what;
        }
        c.change();
        EXPECT_EQ(readDos("C:\\A\\B\\FILE.TXT"), c.expected) << c.what;
        // exists must follow the same change as open, although the read just before has already
        // looked the path up again.
        EXPECT_EQ(files.exists("C:\\A\\B\\FILE.TXT"), std::string(c.expected) != "<error 3>")
            << c.what;
        EXPECT_EQ(readHost(outside / "File.txt"), "outside") << c.what;
    }
}

// Operations under held lookups share one look at the host, yet each sees what an earlier one in
// the same hold changed, and the first one after the hold sees the host afresh.
TEST_F(DosFiles, HeldLookupsSeeTheirOwnChangesAndTheHostAfresh) {
    writeHost(root / "in" / "OLD.TXT", "old");
    int error = -1;
    {
        // The hold lasts until the end of the block, when this object is destroyed.
        platform::HeldLookups held(files);
        EXPECT_EQ(readDos("C:\\IN\\OLD.TXT"), "old");
        // Asked before the file is made on purpose: an answer of "missing" kept for the hold must
        // be withdrawn by the create that follows.
        EXPECT_FALSE(files.exists("C:\\IN\\NEW.TXT"));
        int handle = files.create("C:\\IN\\NEW.TXT", &error);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(files.write(handle, "new", 3, &error), 3);
        files.close(handle);
        EXPECT_EQ(readDos("C:\\IN\\NEW.TXT"), "new");
        {
            platform::HeldLookups inner(files);  // holds nest
            EXPECT_EQ(files.makeDirectory("C:\\IN\\SUB"), 0);
            ASSERT_EQ(files.changeDirectory("C:\\IN\\SUB"), 0);
        }
        // The inner hold has ended but the outer one still stands. The directory change made
        // inside must be visible here, and the next create, given without a path, depends on it.
        EXPECT_EQ(files.currentDirectory(), "C:\\IN\\SUB");
        handle = files.create("HERE.TXT", &error);  // in the new current directory
        ASSERT_GE(handle, 0);
        files.close(handle);
        EXPECT_TRUE(fs::exists(root / "in" / "SUB" / "HERE.TXT"));
        EXPECT_EQ(files.remove("C:\\IN\\OLD.TXT"), 0);
        EXPECT_FALSE(files.exists("C:\\IN\\OLD.TXT"));
        // The removal must also replace what the hold knew about OLD.TXT from the read at its
        // start.
        EXPECT_EQ(files.entryKind("C:\\IN\\OLD.TXT"), platform::EntryKind::Missing);
    }
    // With the hold over, the directory is exchanged on the host. The same path must now give
    // "other" and not the "new" written during the hold.
    fs::rename(root / "in", root / "in-old");
    writeHost(root / "in" / "NEW.TXT", "other");
    EXPECT_EQ(readDos("C:\\IN\\NEW.TXT"), "other");
}

// A mount changes no directory's times: it is seen even on a path of directories that have been
// quiet long enough to be answered for without reading the kernel's queue.
TEST_F(DosFiles, AMountOnThePathIsSeenAtTheNextOperation) {
    const fs::path a = root / "a";
    writeHost(a / "b" / "FILE.TXT", "first");
    ::sleep(3);
    // Read several times after the pause, so that the directories on the path are already known as
    // quiet when the mount comes.
    for (int time = 0; time < 3; ++time) ASSERT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "first");
    // Mounting needs rights an ordinary user lacks, in which case the test is skipped and does not
    // fail.
    if (::mount("none", a.c_str(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "no right to mount here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        // Takes the mount away even when a failed assertion leaves the test early. MNT_DETACH
        // works while the mount is still in use. After the plain unmount further down this call
        // finds nothing to do, and its result is ignored.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{a.string()};
    // Goes into the mounted file system, which covers the original "b" for as long as it is there.
    writeHost(a / "B" / "File.txt", "mounted");
    EXPECT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "mounted");
    EXPECT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "mounted");
    fs::remove_all(a / "B");
    EXPECT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "<error 3>");
    // Without flags an unmount fails while anything on the mount is still in use, so this also
    // shows that no descriptor was kept open there.
    ASSERT_EQ(::umount2(a.c_str(), 0), 0);
    // The directory beneath comes back into view with its old content, and the error from the line
    // above must not stick.
    EXPECT_EQ(readDos("C:\\A\\B\\FILE.TXT"), "first");
}

TEST_F(DosFiles, WholeFileSavesReplaceTheFileInOneStep) {
    // New files get 0666 less the umask, so 022 is set here to make the 0644 expected below
    // independent of the user's own setting.
    const mode_t previousMask = ::umask(022);
    writeHost(root / "Keep.dat", "old content");
    ::chmod((root / "Keep.dat").c_str(), 0640);
    auto modeOf = [](const fs::path& path) {
        struct stat info {};
        // Only the nine permission bits are compared. A file that cannot be looked at gives 0,
        // which matches none of the expected modes.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    EXPECT_EQ(files.saveWholeFile("C:\\KEEP.DAT", "new", 3, false), 0);
    EXPECT_EQ(readHost(root / "Keep.dat"), "new");
    EXPECT_EQ(modeOf(root / "Keep.dat"), 0640u);  // an existing file keeps its permissions
    EXPECT_EQ(files.saveWholeFile("C:\\NEW.DAT", "n", 1, false), 0);
    EXPECT_EQ(modeOf(root / "NEW.DAT"), 0644u);
    EXPECT_EQ(files.saveWholeFile("C:\\KEEP.DAT", "secret", 6, true), 0);
    // Saving for the owner alone overrides the rule of keeping permissions: the 0640 from before
    // becomes 0600.
    EXPECT_EQ(modeOf(root / "Keep.dat"), 0600u);
    ::umask(previousMask);

    // A write that fails part way leaves the old file whole and nothing beside it.
    const std::string big(5000, 'x');
    int status = 0;
    // The content is 5000 bytes long and writes fail after 1000, so the save breaks off in the
    // middle of its data.
    test_support::withWritesFailingAfter(
        1000, [&] { status = files.saveWholeFile("C:\\KEEP.DAT", big.data(), 5000, true); });
    // 39 is DOS's number for a full disk.
    EXPECT_EQ(status, 39);
    EXPECT_EQ(readHost(root / "Keep.dat"), "secret");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The host's own spelling "Keep.dat" has outlasted the saves made as KEEP.DAT, and no
    // temporary file of the failed save remains.
    EXPECT_EQ(names, (std::vector<std::string>{"Keep.dat", "NEW.DAT"}));
    // A directory of that name is not replaced.
    fs::create_directory(root / "SUB");
    EXPECT_EQ(files.saveWholeFile("C:\\SUB", "x", 1, false), 5);
    EXPECT_TRUE(fs::is_directory(root / "SUB"));
}

TEST_F(DosFiles, SavesStoppedByAKillLeaveNoCopiesBehind) {
    // Saves killed at random moments, as a user who ends the program during a save would.
    const std::string content(53977, 'p');
    // The wait before each kill runs from 200 to at most 3199 microseconds and differs from round
    // to round: 200, 597, 994 and so on. The kills therefore land at different points of a save.
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves without end, so it is always at work when the signal comes, and it
            // never gets back into the test's own code.
            for (;;) {
                platform::host::saveFileAtomically((root / "ZARNPHON.DAT").string(), content.data(),
                                                   content.size(),
                                                   platform::host::SavedFileAccess::OwnerOnly);
            }
        }
        ::usleep(static_cast<useconds_t>(200 + (kill * 397) % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Left behind as well: temporaries of every spelling, and names that only look like them.
    for (const char* stale : {".ZARNPHON.DAT.a1B2c3", ".zarnphon.dat.ZZZZZZ"}) {
        writeHost(root / stale, "passwords");
    }
    // Each name misses the pattern of a temporary, a dot, the file's name, a dot and six letters
    // or digits, in one way: another file's name, five characters, a "-", "DATX" and no dot in
    // front. ZARNPHON.DAT is the saved file itself.
    const std::vector<std::string> kept = {".OTHER.DAT.a1B2c3",    ".ZARNPHON.DAT.a1B2c",
                                           ".ZARNPHON.DAT.a1-2c3", ".ZARNPHON.DATX.a1B2c3",
                                           "ZARNPHON.DAT",         "ZARNPHON.DAT.a1B2c3"};
    for (const std::string& name : kept) writeHost(root / name, "keep");
    // Its name fits the pattern exactly, so being a link is the one reason for it to stay.
    fs::create_symlink(root / "ZARNPHON.DAT", root / ".ZARNPHON.DAT.lnk123");
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(root)) {
            // Links are left out of the list, which is why this one is checked by itself at the
            // end.
            if (!fs::is_symlink(entry.symlink_status())) found.push_back(entry.path().filename());
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());

    // At start-up, and after a save of the file that succeeds.
    EXPECT_GE(platform::host::removeStaleTemporaries((root / "ZARNPHON.DAT").string()), 2);
    EXPECT_EQ(names(), expected);
    // A new leftover, to show that a save cleans up without the call made at start-up.
    writeHost(root / ".ZARNPHON.DAT.q9Q9q9", "passwords");
    EXPECT_EQ(files.saveWholeFile("C:\\ZARNPHON.DAT", "new", 3, true), 0);
    EXPECT_EQ(names(), expected);
    EXPECT_TRUE(fs::is_symlink(root / ".ZARNPHON.DAT.lnk123"));  // only files of its own go
}

TEST_F(DosFiles, TellsWhenTheCurrentDirectoryIsOnNoDrive) {
    EXPECT_EQ(files.currentDirectoryOffTheDrives(), "");
    const fs::path elsewhere = fs::canonical(temp.path()) / "elsewhere";
    fs::create_directory(elsewhere);
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    const std::string text = files.currentDirectoryOffTheDrives();
    // The text must name both the directory the user is in and the host path of each drive, here
    // just C, so that the user can see where to go.
    EXPECT_NE(text.find(elsewhere.string() + " is not on a drive"), std::string::npos) << text;
    EXPECT_NE(text.find("C: = " + root.string()), std::string::npos) << text;
}

TEST_F(DosFiles, ReportsDosErrorNumbers) {
    writeHost(root / "DIR" / "FILE.TXT", "x");
    int error = 0;
    EXPECT_EQ(files.open("C:\\DIR\\MISSING.TXT", OpenMode::Read, &error), -1);
    // The directory is there and only the last name is missing: 2, file not found. A missing
    // directory before it gives 3, path not found.
    EXPECT_EQ(error, 2);
    EXPECT_EQ(files.open("C:\\NODIR\\FILE.TXT", OpenMode::Read, &error), -1);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(files.open("C:\\DIR\\FILE.TXT\\X", OpenMode::Read, &error), -1);
    // A file used as if it were a directory counts as a path not found.
    EXPECT_EQ(error, 3);
    EXPECT_EQ(files.open("C:\\DIR", OpenMode::Read, &error), -1);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(files.create("C:\\DIR", &error), -1);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(files.create("C:\\NODIR\\NEW.TXT", &error), -1);
    EXPECT_EQ(error, 3);
    EXPECT_EQ(files.remove("C:\\DIR\\MISSING.TXT"), 2);
    // A directory cannot be removed as a file is, so access is denied and it stays.
    EXPECT_EQ(files.remove("C:\\DIR"), 5);
    EXPECT_EQ(files.changeDirectory("C:\\DIR\\FILE.TXT"), 3);
    EXPECT_EQ(files.changeDirectory("C:\\NODIR"), 3);
    EXPECT_EQ(files.remove("C:\\DIR\\FILE.TXT"), 0);
    EXPECT_FALSE(fs::exists(root / "DIR" / "FILE.TXT"));

    char buffer[4];
    EXPECT_EQ(files.read(99, buffer, 4, &error), -1);
    // 6 is DOS's number for an invalid handle; 99 has not been opened here.
    EXPECT_EQ(error, 6);
    EXPECT_EQ(files.close(99), 6);

    writeHost(root / "LOCKED.TXT", "x");
    if (::geteuid() != 0) {  // the superuser may write anything
        fs::permissions(root / "LOCKED.TXT", fs::perms::owner_read);
        EXPECT_EQ(files.open("C:\\LOCKED.TXT", OpenMode::ReadWrite, &error), -1);
        EXPECT_EQ(error, 5);
    }

    // A pipe is never opened, so nothing can wait on it.
    ASSERT_EQ(::mkfifo((root / "PIPE").c_str(), 0600), 0);
    EXPECT_EQ(files.open("C:\\PIPE", OpenMode::Read, &error), -1);
    EXPECT_EQ(error, 5);
    EXPECT_EQ(files.create("C:\\PIPE", &error), -1);
    // A create must be refused as well, since opening a pipe to write would wait for a reader.
    EXPECT_EQ(error, 5);

    // Too many open files.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers only the soft limit, so the old value can be set again at the end without special
    // rights. It counts for the whole process, including files that other code has open.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> handles;
    error = 0;
    // One hundred attempts are more than 64 descriptors allow, so the error must come before the
    // loop runs out. It stops at the first one, which is 4, too many open files.
    for (int i = 0; i < 100 && error == 0; ++i) {
        int handle = files.open("C:\\DIR\\..\\LOCKED.TXT", OpenMode::Read, &error);
        if (handle >= 0) handles.push_back(handle);
    }
    EXPECT_EQ(error, 4);
    for (int handle : handles) files.close(handle);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(DosFiles, ReadsWritesAndSeeksThroughHandles) {
    int error = -1;
    int handle = files.create("C:\\BLOCK.DAT", &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.write(handle, "0123456789", 10, &error), 10);
    EXPECT_EQ(files.seek(handle, 0, SeekOrigin::End, &error), 10);
    EXPECT_EQ(files.seek(handle, 4, SeekOrigin::Start, &error), 4);
    char buffer[16] = {};
    // Reads bytes 4 to 6 and leaves the position at 7. Two back from there is 5, where "AB" then
    // replaces "56".
    EXPECT_EQ(files.read(handle, buffer, 3, &error), 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(files.seek(handle, -2, SeekOrigin::Current, &error), 5);
    EXPECT_EQ(files.write(handle, "AB", 2, &error), 2);
    EXPECT_EQ(files.seek(handle, 8, SeekOrigin::Start, &error), 8);
    EXPECT_EQ(files.read(handle, buffer, 16, &error), 2);  // only what is left
    // Reading at the end is no error: it gives 0 bytes and leaves the error number at 0.
    EXPECT_EQ(files.read(handle, buffer, 16, &error), 0);
    EXPECT_EQ(error, 0);
    // From 10, twenty back would lie before the start of the file, so the seek is refused.
    EXPECT_EQ(files.seek(handle, -20, SeekOrigin::Current, &error), -1);
    EXPECT_NE(error, 0);
    files.close(handle);
    EXPECT_EQ(readHost(root / "BLOCK.DAT"), "01234AB789");

    // Write mode keeps what the file holds.
    handle = files.open("C:\\BLOCK.DAT", OpenMode::Write, &error);
    ASSERT_GE(handle, 0);
    // A handle opened for writing cannot be read. The failed read does not move the position, so
    // the "z" below lands on the first byte.
    EXPECT_EQ(files.read(handle, buffer, 1, &error), -1);
    EXPECT_EQ(files.write(handle, "z", 1, &error), 1);
    files.close(handle);
    EXPECT_EQ(readHost(root / "BLOCK.DAT"), "z1234AB789");

    handle = files.open("C:\\BLOCK.DAT", OpenMode::ReadWrite, &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.setLength(handle, 3), 0);
    files.close(handle);
    EXPECT_EQ(readHost(root / "BLOCK.DAT"), "z12");
}

TEST_F(DosFiles, TellsAnOpenFilesLengthAndStampWhereverItStands) {
    writeHost(root / "F.TXT", "hello world");
    int error = -1;
    int handle = files.open("C:\\F.TXT", OpenMode::Read, &error);
    ASSERT_GE(handle, 0);
    uint32_t alone = 0;
    ASSERT_EQ(files.getStamp(handle, &alone), 0);
    // Moves off the start, so that a length found by seeking to the end and not coming back would
    // show in the read below.
    ASSERT_EQ(files.seek(handle, 3, SeekOrigin::Start, &error), 3);
    int32_t length = -1;
    uint32_t stamp = 0;
    ASSERT_EQ(files.lengthAndStamp(handle, &length, &stamp), 0);
    EXPECT_EQ(length, 11);
    EXPECT_EQ(stamp, alone);
    char buffer[16] = {};
    // Eight of the eleven bytes are left after position 3.
    EXPECT_EQ(files.read(handle, buffer, 16, &error), 8);  // from where it stood
    EXPECT_EQ(std::string(buffer, 8), "lo world");
    files.close(handle);

    // A length past what the program counts is refused, as a seek to the end is.
    writeHost(root / "HUGE.DAT", "");
    // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit length can hold. Growing
    // the file this way writes no data, so it needs hardly any disk space where sparse files are
    // supported.
    fs::resize_file(root / "HUGE.DAT", 3ULL << 30);
    handle = files.open("C:\\HUGE.DAT", OpenMode::Read, &error);
    ASSERT_GE(handle, 0);
    EXPECT_NE(files.lengthAndStamp(handle, &length, &stamp), 0);
    EXPECT_EQ(files.seek(handle, 0, SeekOrigin::End, &error), -1);
    // The refused seek must leave the position where it was, at the start.
    EXPECT_EQ(files.seek(handle, 0, SeekOrigin::Current, &error), 0);
    files.close(handle);
}

TEST_F(DosFiles, SearchesWithDosWildcardsAndAttributeMasks) {
    writeHost(root / "A.ZIP", "12345");
    writeHost(root / "b.txt", "");
    writeHost(root / "NOEXT", "");
    writeHost(root / "SUB" / "IN.ZIP", "");
    writeHost(root / ".hidden", "");
    writeHost(root / "RO.TXT", "");
    fs::permissions(root / "RO.TXT", fs::perms::owner_read);
    ASSERT_EQ(::mkfifo((root / "FIFO").c_str(), 0600), 0);

    // The names in expected are in sorted order, since the search result is sorted before the
    // comparison.
    struct Case {
        const char* pattern;
        uint8_t mask;
        std::vector<std::string> expected;
    };
    // The mask adds kinds of entries and does not narrow the search: plain and read-only files
    // come with a mask of 0, while directories, hidden names and system entries such as the pipe
    // need their bit. "." and ".." appear in SUB but not in the drive's root. "*." means an empty
    // extension, so it finds NOEXT alone.
    const Case cases[] = {
        {"*.*", 0, {"A.ZIP", "B.TXT", "NOEXT", "RO.TXT"}},
        {"*", 0, {"A.ZIP", "B.TXT", "NOEXT", "RO.TXT"}},
        {"*.ZIP", 0, {"A.ZIP"}},
        {"*.zip", 0x2F & ~attr::system, {"A.ZIP"}},
        {"?.*", 0, {"A.ZIP", "B.TXT"}},
        {"??.TXT", 0, {"B.TXT", "RO.TXT"}},  // "?" also matches the padding
        {"NOEXT", 0, {"NOEXT"}},
        {"NOEXT.", 0, {"NOEXT"}},
        {"NO*.", 0, {"NOEXT"}},
        {"*.", 0, {"NOEXT"}},
        {"*.*", attr::directory, {"A.ZIP", "B.TXT", "NOEXT", "RO.TXT", "SUB"}},
        {"*.*", attr::hidden, {"A.ZIP", "B.TXT", "HIDDEN~1", "NOEXT", "RO.TXT"}},
        {"*.*", attr::system, {"A.ZIP", "B.TXT", "FIFO", "NOEXT", "RO.TXT"}},
        {"SUB\\*.*", attr::directory, {".", "..", "IN.ZIP"}},
        {"C:\\SUB\\*.ZIP", 0, {"IN.ZIP"}},
        {"SUB", 0, {}},
        {"SUB", attr::directory, {"SUB"}},
        {"*.EXE", 0xFF, {}},
    };
    for (const Case& c : cases) {
        int status = -1;
        std::vector<std::string> found = find(c.pattern, c.mask, &status);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.pattern << " mask " << int(c.mask);
        // No match in a directory that exists gives 18 from the first call on. A directory that is
        // missing, or is really a file, gives 3 instead, as checked after the loop.
        EXPECT_EQ(status, c.expected.empty() ? 18 : 0) << c.pattern;
    }

    int status = -1;
    find("C:\\NOSUCH\\*.*", 0xFF, &status);
    EXPECT_EQ(status, 3);
    find("C:\\A.ZIP\\*.*", 0xFF, &status);
    EXPECT_EQ(status, 3);

    SearchHandle search = 0;
    DosDirectoryEntry entry;
    ASSERT_EQ(files.findFirst("C:\\A.ZIP", 0, &search, &entry), 0);
    EXPECT_EQ(entry.size, 5);
    EXPECT_EQ(entry.attributes & attr::directory, 0);
    EXPECT_EQ(entry.attributes & attr::archive, attr::archive);
    EXPECT_EQ(files.findNext(search, &entry), 18);
    // Asking again after the end is allowed and gives the same answer.
    EXPECT_EQ(files.findNext(search, &entry), 18);
    ASSERT_EQ(files.findFirst("C:\\SUB", attr::directory, &search, &entry), 0);
    EXPECT_EQ(entry.attributes & attr::directory, attr::directory);
    files.endSearch(search);
    ASSERT_EQ(files.findFirst("C:\\RO.TXT", 0, &search, &entry), 0);
    EXPECT_EQ(entry.attributes & attr::readOnly, attr::readOnly);
    ASSERT_EQ(files.findFirst("C:\\B.TXT", 0, &search, &entry), 0);
    // Compared as a whole: a plain writable file has the archive bit and no other.
    EXPECT_EQ(entry.attributes, attr::archive);
}

TEST_F(DosFiles, StampsArePackedLocalTimesThatRoundTrip) {
    std::tm local{};
    // tm counts years from 1900 and months from 0, so this is 15 June 1994, 13:45:31. The -1 for
    // daylight saving lets mktime find out which applies.
    local.tm_year = 94;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 31;
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    // The date is in the upper half: the year less 1980, here 14, then month and day. The time is
    // in the lower half: hour, minute and seconds divided by two. 31 seconds become 15, which
    // reads back as 30, so the round trip loses one second.
    const uint32_t packed = ((14u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
    EXPECT_EQ(DosFileSystem::packStamp(when), packed);
    EXPECT_EQ(DosFileSystem::unpackStamp(packed), std::optional<int64_t>(when - 1));
    // Times before 1980 cannot be held and become the earliest stamp, 1 January 1980 at midnight:
    // year 0, month 1, day 1.
    EXPECT_EQ(DosFileSystem::packStamp(0), (1u << 5 | 1u) << 16);  // before 1980
    // A zero stamp has month 0 and day 0, which is no date. The next line fails on month 13.
    EXPECT_FALSE(DosFileSystem::unpackStamp(0).has_value());
    EXPECT_FALSE(DosFileSystem::unpackStamp((14u << 9 | 13u << 5 | 1u) << 16).has_value());

    int error = -1;
    int handle = files.create("C:\\STAMPED.DAT", &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.setStamp(handle, packed), 0);
    // Writing moves the host's modification time to the present. The stamp set beforehand must
    // still be the one the file has once the handle is closed.
    EXPECT_EQ(files.write(handle, "written after the stamp", 23, &error), 23);
    uint32_t got = 0;
    EXPECT_EQ(files.close(handle), 0);
    struct stat info {};
    ASSERT_EQ(::stat((root / "STAMPED.DAT").c_str(), &info), 0);
    // One second less than the time asked for, because of the two-second steps of the stamp.
    EXPECT_EQ(info.st_mtime, when - 1);
    // So is a cut after it.
    handle = files.open("C:\\STAMPED.DAT", OpenMode::ReadWrite, &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.setStamp(handle, packed), 0);
    EXPECT_EQ(files.setLength(handle, 7), 0);
    EXPECT_EQ(files.close(handle), 0);
    ASSERT_EQ(::stat((root / "STAMPED.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 7);
    EXPECT_EQ(info.st_mtime, when - 1);

    handle = files.open("C:\\STAMPED.DAT", OpenMode::Read, &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(files.getStamp(handle, &got), 0);
    EXPECT_EQ(got, packed);
    // Zero is no valid date, so the call is refused with 1.
    EXPECT_EQ(files.setStamp(handle, 0), 1);
    files.close(handle);

    SearchHandle search = 0;
    DosDirectoryEntry entry;
    ASSERT_EQ(files.findFirst("C:\\STAMPED.DAT", 0, &search, &entry), 0);
    EXPECT_EQ(entry.stamp, packed);
}

TEST_F(DosFiles, CurrentDirectoryFollowsTheHostAndTheLongestDrive) {
    writeHost(root / "Work" / "Deep" / "Inner" / "F.TXT", "f");
    // Drive D lies inside drive C, so a directory below it has a name on both drives.
    DosFileSystem nested{{{'C', root.string()}, {'D', (root / "Work" / "Deep").string()}}};
    EXPECT_EQ(nested.currentDirectory(), "C:\\");
    EXPECT_EQ(nested.changeDirectory("C:\\WORK"), 0);
    EXPECT_EQ(nested.currentDirectory(), "C:\\WORK");
    EXPECT_EQ(fs::current_path(), root / "Work");
    EXPECT_EQ(nested.changeDirectory("DEEP\\INNER"), 0);
    // Both C:\WORK\DEEP\INNER and D:\INNER would be right. The drive whose directory is the
    // longest match wins, so the move crosses from C to D.
    EXPECT_EQ(nested.currentDirectory(), "D:\\INNER");
    EXPECT_EQ(fs::current_path(), root / "Work" / "Deep" / "Inner");
    int error = -1;
    int handle = nested.open("F.TXT", OpenMode::Read, &error);
    EXPECT_GE(handle, 0);
    nested.close(handle);
    EXPECT_EQ(nested.changeDirectory(".."), 0);
    EXPECT_EQ(nested.currentDirectory(), "D:\\");
    EXPECT_EQ(nested.changeDirectory(".."), 3);  // a drive's root has no parent
    EXPECT_EQ(nested.changeDirectory("C:"), 0);  // back where drive C was left
    // Each drive keeps its own current directory. C was left at \WORK when the move into
    // DEEP\INNER led over to D.
    EXPECT_EQ(nested.currentDirectory(), "C:\\WORK");
    // A lone backslash means the root of the drive in use, which is C again.
    EXPECT_EQ(nested.changeDirectory("\\"), 0);
    EXPECT_EQ(nested.currentDirectory(), "C:\\");

    // A drive named through a link still holds the current directory.
    fs::create_directory_symlink(root / "Work", root / "link");
    DosFileSystem linked{{{'C', root.string()}, {'L', (root / "link").string()}}};
    EXPECT_EQ(linked.changeDirectory("L:\\DEEP"), 0);
    // Both drives hold this directory. L leads to Work, which is deeper than the root of C, so L
    // is the longer match once the link is resolved.
    EXPECT_EQ(linked.currentDirectory(), "L:\\DEEP");

    // With drive C on the host's root, the current directory is the host's own path.
    ASSERT_EQ(::chdir((root / "Work").c_str()), 0);
    DosFileSystem wholeHost{{{'C', "/"}}};
    std::string dos = wholeHost.currentDirectory();
    // Only the start and the end are checked, since the middle depends on where the temporary
    // directory lies and on the aliases its names get.
    EXPECT_EQ(dos.substr(0, 3), "C:\\");
    EXPECT_EQ(dos.substr(dos.size() - 5), "\\WORK");
    // The way back must arrive at the same host directory, aliases and all.
    EXPECT_EQ(wholeHost.hostPath(dos), (root / "Work").string());
    EXPECT_GT(wholeHost.freeSpace("C:\\"), 0);
    // An empty path is accepted and answered as well; a drive that does not exist gives -1.
    EXPECT_GT(wholeHost.freeSpace(""), 0);
    EXPECT_EQ(wholeHost.freeSpace("Q:\\"), -1);
}

}  // namespace
