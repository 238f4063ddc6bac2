// The per-directory name index: changed a few names at a time, it gives the names a fresh
// listing gives under the naming rule (written out plainly here, one pass after another), and
// on a real directory it sees what other programs create, remove and rename at once.
#include "platform/desktop/dos_directory_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/desktop/dos_file_system.h"

using platform::host::DosDirectoryIndex;
using platform::host::DosFileSystem;

namespace {

// Folds byte by byte. The cast to unsigned char is needed because toupper is undefined for
// negative values, which bytes of 0x80 and up become where char is signed.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Builds the alias a name gets when nothing is remembered for it: leading dots dropped, the rest
// split at its last dot, both halves shortened, then ~1, ~2 and so on tried until one is not in
// taken. With nothing taken, "longname_a.txt" gives "LONGNA~1.TXT". The set is only read here, so
// the caller must add the alias itself before naming the next file.
std::string plainAlias(const std::string& hostName, const std::set<std::string>& taken) {
    std::string name = hostName;
    // The leading dots must go before the last dot is looked for. Otherwise ".hidden" would be an
    // empty base with the extension "HID"; this way it is the base "HIDDEN" with no extension. A
    // name of nothing but dots becomes empty and is caught below.
    name.erase(0, name.find_first_not_of('.'));
    size_t dot = name.rfind('.');
    auto shorten = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c == '.' || c == ' ') continue;
            if (c >= 0x80) {
                // A UTF-8 character must count as one "_", so its continuation bytes, 10xxxxxx in
                // binary, add nothing. The two bytes C3 A9 therefore give a single underscore.
                if ((c & 0xC0) != 0x80) out += '_';
            } else if (std::isalnum(c) || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr) {
                out += static_cast<char>(std::toupper(c));
            } else {
                out += '_';
            }
        }
        return out;
    };
    // Without a dot the position is npos, and substr then takes the whole name. Dots left in the
    // base vanish in shorten, so "x.y.z" has the base "XY" and the extension "Z".
    std::string base = shorten(name.substr(0, dot));
    std::string extension = dot == std::string::npos ? "" : shorten(name.substr(dot + 1));
    if (extension.size() > 3) extension.resize(3);
    // A name made up of spaces or dots alone leaves nothing to number, so "_" stands in and the
    // alias is "_~1".
    if (base.empty()) base = "_";
    for (int number = 1;; ++number) {
        std::string suffix = "~" + std::to_string(number);
        // The number takes its room from the eight places of the base: "~1" leaves six letters,
        // "~10" five and "~2001" three. This is why the stem grows shorter as the numbers grow.
        std::string alias = base.substr(0, 8 - suffix.size()) + suffix;
        if (!extension.empty()) alias += "." + extension;
        if (taken.count(alias) == 0) return alias;
    }
}

// The rule over a whole listing: 8.3 names first, then remembered aliases, then new ones.
std::vector<DosDirectoryIndex::Name> plainRule(std::vector<std::string> hostNames,
                                               std::map<std::string, std::string>& given) {
    // The order decides who wins a disputed name. Capitals come before small letters in byte
    // order, so of three spellings "README.TXT" is served first, then "ReadMe.txt", then
    // "readme.txt".
    std::sort(hostNames.begin(), hostNames.end());
    std::vector<DosDirectoryIndex::Name> names(hostNames.size());
    std::set<std::string> taken;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        names[i].hostName = hostNames[i];
        std::string dosName = upper(hostNames[i]);
        // The insert both tests and claims the name. The first spelling of a short name gets it,
        // and a later one keeps an empty dosName, which marks it for the alias passes below.
        if (DosFileSystem::isShortName(dosName) && taken.insert(dosName).second) {
            names[i].dosName = dosName;
        }
    }
    for (auto& name : names) {
        if (!name.dosName.empty()) continue;
        auto remembered = given.find(name.hostName);
        // A remembered alias holds only while no real file bears it. If "LONGNA~1.TXT" has since
        // appeared as a host name, the first pass has claimed it and the long name must take
        // another number.
        if (remembered != given.end() && taken.insert(remembered->second).second) {
            name.dosName = remembered->second;
        }
    }
    // New aliases come last, so that a newcomer cannot take a number that a name still present
    // remembers. The choice is written to given, replacing a remembered alias that was lost to a
    // real file.
    for (auto& name : names) {
        if (!name.dosName.empty()) continue;
        name.dosName = plainAlias(name.hostName, taken);
        taken.insert(name.dosName);
        given[name.hostName] = name.dosName;
    }
    return names;
}

// Puts a listing into one string, so that a single comparison covers the names, their aliases and
// their order, and a failure prints both listings whole.
std::string describe(const std::vector<DosDirectoryIndex::Name>& names) {
    std::string text;
    for (const auto& name : names) text += name.hostName + "=" + name.dosName + " ";
    return text;
}

// Names that fight over the same 8.3 names and aliases: spellings of one short name, aliases
// that are also real short names, long names sharing a stem, names of one character class.
const std::vector<std::string> pool = {"readme.txt",
                                       "README.TXT",
                                       "ReadMe.txt",
                                       "longname_a.txt",
                                       "longname_b.txt",
                                       "longname_c.txt",
                                       "LONGNA~1.TXT",
                                       "longna~2.txt",
                                       "LONGNA~3.TXT",
                                       ".hidden",
                                       "a b.c",
                                       "x.y.z",
                                       "Download files.zip",
                                       "downlo~1.zip",
                                       "DOWNLO~1.ZIP",
                                       "download.zipped",
                                       "downloads",
                                       "\xC3\xA9t\xC3\xA9.txt",
                                       "_~1",
                                       "__",
                                       "longnamed.text",
                                       "LONGNAMED.TEXT",
                                       "a.b",
                                       "A.B"};

// Index and plain rule each keep a memory of their own through a run, so a wrong alias remembered
// in one step shows up in the later ones. The seed is fixed, and the steps are therefore the same
// each time the test runs.
TEST(DosDirectoryIndex, ChangesGiveWhatAFreshListingGives) {
    std::mt19937 random(17);
    for (int run = 0; run < 300; ++run) {
        std::map<std::string, std::string> indexMemory;
        std::map<std::string, std::string> plainMemory;
        DosDirectoryIndex::Directory directory(indexMemory);
        std::set<std::string> present;
        // Starts from an empty listing, so that in this test the names reach the index through
        // change() alone.
        directory.assignAll({});
        for (int step = 0; step < 40; ++step) {
            std::set<std::string> added;
            std::set<std::string> removed;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int c = 0; c < changes; ++c) {
                const std::string& name = pool[random() % pool.size()];
                // A name may be drawn twice in one step. If it was present, it then ends up in
                // added although the index still holds it; if it was absent, it ends up in removed
                // although the index never had it. change() has to accept both.
                if (present.count(name) != 0) {
                    removed.insert(name);
                    added.erase(name);
                    present.erase(name);
                } else {
                    added.insert(name);
                    removed.erase(name);
                    present.insert(name);
                }
            }
            directory.change(added, removed);
            const auto expected =
                plainRule(std::vector<std::string>(present.begin(), present.end()), plainMemory);
            const auto got = directory.names();
            ASSERT_EQ(describe(got), describe(expected)) << "run " << run << " step " << step;
            for (const auto& name : expected) {
                // The way back must agree as well: each DOS name leads to the host name that bears
                // it.
                EXPECT_EQ(directory.hostNameFor(name.dosName), name.hostName);
            }
            // A fresh listing of the same names, with what has been remembered, agrees.
            std::map<std::string, std::string> memory = indexMemory;
            // The second index works on a copy of the memory, so that aliases it gives cannot leak
            // into the one under test.
            DosDirectoryIndex::Directory fresh(memory);
            fresh.assignAll(std::vector<std::string>(present.begin(), present.end()));
            ASSERT_EQ(describe(fresh.names()), describe(expected)) << "run " << run;
        }
    }
}

// Unlike the test above, this one does not ask for the full list after each change. Changes can
// pile up before an alias is next needed, and the order in which questions come must not alter the
// answers.
TEST(DosDirectoryIndex, LookUpsBetweenChangesGiveWhatAFreshListingWithTheSameMemoryGives) {
    // Asked in turn for names, for DOS names, and for host names by 8.3 name, alias or long
    // name, between changes: each answer is the one a fresh listing of the names now there,
    // with what the index has remembered so far, gives.
    std::mt19937 random(71);
    for (int run = 0; run < 300; ++run) {
        std::map<std::string, std::string> memory;
        DosDirectoryIndex::Directory directory(memory);
        std::set<std::string> present;
        for (int i = 0; i < 4; ++i) present.insert(pool[random() % pool.size()]);
        directory.assignAll(std::vector<std::string>(present.begin(), present.end()));
        for (int step = 0; step < 30; ++step) {
            std::set<std::string> added;
            std::set<std::string> removed;
            const std::string& name = pool[random() % pool.size()];
            // erase tells by its count whether the name was there, so one call both looks and
            // removes.
            if (present.erase(name) != 0) {
                removed.insert(name);
            } else {
                present.insert(name);
                added.insert(name);
            }
            directory.change(added, removed);
            const std::string& asked = pool[random() % pool.size()];
            // The memory is copied before the question is put, because the question itself may
            // give aliases and so add to it. Both indexes then answer from the same starting
            // point.
            std::map<std::string, std::string> copy = memory;
            DosDirectoryIndex::Directory fresh(copy);
            fresh.assignAll(std::vector<std::string>(present.begin(), present.end()));
            switch (random() % 4) {
                case 0:
                    ASSERT_EQ(describe(directory.names()), describe(fresh.names()))
                        << "run " << run << " step " << step;
                    break;
                case 1:
                    ASSERT_EQ(directory.dosNameOf(asked), fresh.dosNameOf(asked))
                        << asked << ", run " << run << " step " << step;
                    break;
                case 2: {
                    // In capitals this may be an 8.3 name, a long name spelled without regard to
                    // case, or a name nobody has. The two indexes must agree on a miss too.
                    const std::string component = upper(asked);
                    ASSERT_EQ(directory.hostNameFor(component), fresh.hostNameFor(component))
                        << component << ", run " << run << " step " << step;
                    break;
                }
                default: {
                    // With nothing taken this is always the ~1 alias of the name. In the directory
                    // it may belong to another file of the same stem or to none, so the lookup
                    // cannot lean on the name it was built from.
                    const std::string alias = plainAlias(asked, {});
                    ASSERT_EQ(directory.hostNameFor(alias), fresh.hostNameFor(alias))
                        << alias << ", run " << run << " step " << step;
                }
            }
        }
    }
}

// The empty memory is the proof here: aliases are written to it when they are given, so lookups
// that can be settled by the name itself must leave it untouched.
TEST(DosDirectoryIndex, FindingAnEightThreeNameAmongLongNamesGivesNoAliases) {
    std::map<std::string, std::string> memory;
    DosDirectoryIndex::Directory directory(memory);
    std::vector<std::string> hostNames;
    for (int i = 0; i < 100; ++i) hostNames.push_back("a long shared name " + std::to_string(i));
    hostNames.push_back("new001.bin");
    directory.assignAll(hostNames);
    EXPECT_EQ(directory.hostNameFor("NEW001.BIN"), "new001.bin");
    // Too long for 8.3, yet found by its own letters without regard to case, so still no alias is
    // called for.
    EXPECT_EQ(directory.hostNameFor("A LONG SHARED NAME 7"), "a long shared name 7");
    EXPECT_EQ(directory.dosNameOf("new001.bin"), "NEW001.BIN");
    EXPECT_TRUE(memory.empty()) << "no alias was needed";
    // The first alias asked for names them all, as a listing would.
    EXPECT_EQ(directory.hostNameFor("ALONGS~1"), "a long shared name 0");
    // One hundred and not 101, since "new001.bin" is an 8.3 name in capitals and needs no alias.
    EXPECT_EQ(memory.size(), 100u);
}

// All 2000 names shorten to the stem "COMMON", so each needs its own number, given in byte order:
// "common prefix 0", then 1, then 10, 100, 1000. The tenth name already loses a letter to its
// number and becomes "COMMO~10".
TEST(DosDirectoryIndex, ManyNamesOfOneStemGetTheNumbersInOrder) {
    std::map<std::string, std::string> memory;
    DosDirectoryIndex::Directory directory(memory);
    std::vector<std::string> hostNames;
    for (int i = 0; i < 2000; ++i) hostNames.push_back("common prefix " + std::to_string(i));
    directory.assignAll(hostNames);
    std::map<std::string, std::string> plainMemory;
    EXPECT_EQ(describe(directory.names()), describe(plainRule(hostNames, plainMemory)));
    // One more, after all the others: the next free number.
    directory.change({"common prefix zz"}, {});
    // Numbers 1 to 2000 are in use. "~2001" is five characters long, which leaves three of the
    // stem.
    EXPECT_EQ(directory.dosNameOf("common prefix zz"), "COM~2001");
    // A number given up is given again.
    const std::string freed = directory.dosNameOf("common prefix 5");
    // The removal has to come before the new name is added, or the number would still be in use
    // and the newcomer would get 2002.
    directory.change({}, {"common prefix 5"});
    directory.change({"common prefix yy"}, {});
    EXPECT_EQ(directory.dosNameOf("common prefix yy"), freed);
}

TEST(DosDirectoryIndex, ALargeDirectoryChangedBeforeAndAfterItsAliasesAreFirstNeeded) {
    // Enough names to grow the table and to pack its buffer, many of them folding alike.
    std::vector<std::string> pool;
    // Four spellings for each number, 6000 in all: "F0007.DAT" and "f0007.DAT" fold to one 8.3
    // name, and the two long names fold to each other. This pool hides the small one above.
    for (int i = 0; i < 1500; ++i) {
        char shortName[16];
        std::snprintf(shortName, sizeof shortName, "F%04d.DAT", i);
        pool.push_back(shortName);
        pool.push_back(std::string("f") + (shortName + 1));
        pool.push_back("Name number " + std::to_string(i) + ".txt");
        pool.push_back("name number " + std::to_string(i) + ".txt");
    }
    std::mt19937 random(23);
    std::map<std::string, std::string> memory;
    DosDirectoryIndex::Directory directory(memory);
    std::set<std::string> present;
    for (int i = 0; i < 2000; ++i) present.insert(pool[random() % pool.size()]);
    directory.assignAll(std::vector<std::string>(present.begin(), present.end()));
    // Flips one random name in both the set and the index, so that the two stay in step. The index
    // learns of each name in a call of its own.
    auto toggle = [&] {
        const std::string& name = pool[random() % pool.size()];
        if (present.erase(name) != 0) {
            directory.change({}, {name});
        } else {
            present.insert(name);
            directory.change({name}, {});
        }
    };
    // Before any alias is needed: names found by their capitals as a fresh listing finds them.
    for (int step = 0; step < 6000; ++step) {
        toggle();
        // Listing anew is the slow part, so it is done at every 500th step only: twelve times,
        // with 200 lookups each.
        if (step % 500 != 0) continue;
        std::map<std::string, std::string> copy = memory;
        DosDirectoryIndex::Directory fresh(copy);
        fresh.assignAll(std::vector<std::string>(present.begin(), present.end()));
        for (int ask = 0; ask < 200; ++ask) {
            // Only whole names in capitals are asked for and never an alias, which is what lets
            // the memory be expected empty after the loop.
            const std::string component = upper(pool[random() % pool.size()]);
            ASSERT_EQ(directory.hostNameFor(component), fresh.hostNameFor(component))
                << component << " at step " << step;
        }
    }
    EXPECT_TRUE(memory.empty()) << "no alias was needed";
    // The index has remembered nothing up to here, so the plain rule may start with an empty
    // memory too. From now on this map must live on through the last loop, as the index's own
    // memory does.
    std::map<std::string, std::string> plainMemory;
    ASSERT_EQ(describe(directory.names()),
              describe(plainRule(std::vector<std::string>(present.begin(), present.end()),
                                 plainMemory)));
    // And after: every change gives what the rule gives.
    for (int step = 0; step < 300; ++step) {
        toggle();
        ASSERT_EQ(describe(directory.names()),
                  describe(plainRule(std::vector<std::string>(present.begin(), present.end()),
                                     plainMemory)))
            << "step " << step;
    }
}

// Gives each test a real directory with a name of its own. The index is one instance shared by the
// whole process, so a fresh path keeps what it learned in one test out of the next.
class IndexedDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be a writable array, since mkdtemp puts the chosen name in place of the X's.
        char pattern[] = "/tmp/zarn-index-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the next look at the index.
    void touch(const std::string& name) const { std::ofstream(dir / name) << "x"; }
    std::filesystem::path dir;
};

TEST_F(IndexedDirectory, SeesWhatOtherProgramsDoAtOnce) {
    DosDirectoryIndex& index = DosDirectoryIndex::instance();
    touch("first long name.txt");
    EXPECT_EQ(index.dosNameOf(dir, "first long name.txt"), "FIRSTL~1.TXT");
    // Made, renamed and removed behind the index's back, each looked at straight after.
    touch("second long name.txt");
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "second long name.txt");
    std::filesystem::rename(dir / "second long name.txt", dir / "SHORT.TXT");
    // An empty string means that no such name exists. The alias has to go together with the long
    // name it stood for.
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "");
    EXPECT_EQ(index.hostNameFor(dir, "SHORT.TXT"), "SHORT.TXT");
    std::filesystem::remove(dir / "SHORT.TXT");
    EXPECT_EQ(index.hostNameFor(dir, "SHORT.TXT"), "");
    // A directory replaced by another of the same name is listed anew.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    touch("other.txt");
    // The path is the same but the directory is another one. An answer drawn from the old listing
    // would still give "FIRSTL~1.TXT" here.
    EXPECT_EQ(index.dosNameOf(dir, "first long name.txt"), "");
    EXPECT_EQ(index.hostNameFor(dir, "OTHER.TXT"), "other.txt");
}

TEST_F(IndexedDirectory, SeesChangesToADirectoryLongQuiet) {
    // A directory untouched for a while is answered for without reading the kernel's queue; a
    // name made, renamed or removed there since must still be seen at the next look, even when
    // the directory's modification time is set back afterwards.
    DosDirectoryIndex& index = DosDirectoryIndex::instance();
    touch("first long name.txt");
    ::sleep(3);
    EXPECT_EQ(index.dosNameOf(dir, "first long name.txt"), "FIRSTL~1.TXT");
    EXPECT_EQ(index.dosNameOf(dir, "first long name.txt"), "FIRSTL~1.TXT");  // found quiet
    // Sets access and modification time to one old moment, so that the modification time cannot
    // betray a change. The change time cannot be set this way: the system moves it to the present
    // at each such call.
    auto setTimesBack = [&] {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), old, 0), 0);
    };
    setTimesBack();
    // The times have moved but no name has, so the answer must stay as it was.
    EXPECT_EQ(index.dosNameOf(dir, "first long name.txt"), "FIRSTL~1.TXT");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file is made in another process. The stream is closed at the end of the statement,
        // before the child leaves through _exit, which would not flush it.
        std::ofstream(dir / "second long name.txt") << "x";
        ::_exit(0);
    }
    // Waiting makes sure that the file exists before the parent looks.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    setTimesBack();
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "second long name.txt");
    ::sleep(3);
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "second long name.txt");
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "second long name.txt");  // found quiet
    std::filesystem::rename(dir / "second long name.txt", dir / "SHORT.TXT");
    setTimesBack();
    // The directory had gone quiet again, so this rename must bring it out of that state just as
    // the first change did.
    EXPECT_EQ(index.hostNameFor(dir, "SECOND~1.TXT"), "");
    EXPECT_EQ(index.hostNameFor(dir, "SHORT.TXT"), "SHORT.TXT");
    std::filesystem::remove(dir / "SHORT.TXT");
    EXPECT_EQ(index.hostNameFor(dir, "SHORT.TXT"), "");
}

}  // namespace
