// The walk beneath a drive's directory, as a hostile board would try it: links of every form out
// of the drive, ".." parts, and directories swapped for links, with the kernel's walk (openat2)
// and with the walk one component at a time that stands in for it where the kernel has none.
#include "platform/desktop/drive_confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "temp_directory.h"

using platform::host::BeneathWalk;
using platform::host::DriveRoot;
using platform::host::openDirectoryBeneath;
using platform::host::UniqueFd;
namespace fs = std::filesystem;

namespace {

// The identity of a directory, to tell which one a descriptor holds.
std::pair<dev_t, ino_t> identityOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {0, 0};
    return {info.st_dev, info.st_ino};
}

std::pair<dev_t, ino_t> identityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {0, 0};
    return {info.st_dev, info.st_ino};
}

// A drive "c" beside a directory "outside", with links of each form.
class Confinement : public ::testing::TestWithParam<BeneathWalk> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        base = fs::canonical(temp.path());
        root = base / "c";
        outside = base / "outside";
        fs::create_directories(root / "a" / "b");
        fs::create_directories(outside / "b");
        std::ofstream(root / "file") << "x";
        fs::create_directory_symlink("a", root / "in");            // stays inside
        fs::create_directory_symlink(root / "a", root / "inabs");  // inside, absolute
        fs::create_directory_symlink("../c/a", root / "back");     // leaves and comes back
        fs::create_directory_symlink("../outside", root / "out");  // out, relative
        fs::create_directory_symlink(outside, root / "outabs");    // out, absolute
        fs::create_directory_symlink("out", root / "chain");       // a link to a link out
        fs::create_directory_symlink("../..", root / "a" / "up");  // out through ".."
        fs::create_directory_symlink("/", root / "slash");         // the host's root
        if (GetParam() == BeneathWalk::kernel) {
            UniqueFd hostRoot(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            UniqueFd probe(openDirectoryBeneath(hostRoot.get(), ".", GetParam()));
            if (!probe.valid() && (errno == ENOSYS || errno == EPERM)) {
                GTEST_SKIP() << "this kernel has no openat2";
            }
        }
    }

    test_support::TempDirectory temp;
    fs::path base, root, outside;
};

TEST_P(Confinement, TheWalkFollowsNoLinkAndNeverLeavesTheBase) {
    UniqueFd held(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    struct Case {
        const char* relative;
        const char* reached;  // below root, or nullptr when refused
        int error;            // errno when refused
    };
    const Case cases[] = {
        {"", "", 0},
        {".", "", 0},
        {"a", "a", 0},
        {"a/b", "a/b", 0},
        {"a/./b/", "a/b", 0},
        {"a/b/..", "a", 0},
        {"..", nullptr, EXDEV},
        {"a/../..", nullptr, EXDEV},
        {"a/../../outside", nullptr, EXDEV},
        {"/", nullptr, EXDEV},
        {outside.c_str(), nullptr, EXDEV},
        {"file", nullptr, ENOTDIR},
        {"missing", nullptr, ENOENT},
        {"in", nullptr, ELOOP},
        {"inabs", nullptr, ELOOP},
        {"back", nullptr, ELOOP},
        {"out", nullptr, ELOOP},
        {"out/b", nullptr, ELOOP},
        {"outabs", nullptr, ELOOP},
        {"chain", nullptr, ELOOP},
        {"a/up", nullptr, ELOOP},
        {"slash", nullptr, ELOOP},
    };
    for (const Case& c : cases) {
        errno = 0;
        UniqueFd fd(openDirectoryBeneath(held.get(), c.relative, GetParam()));
        if (c.reached == nullptr) {
            EXPECT_FALSE(fd.valid()) << c.relative;
            EXPECT_EQ(errno, c.error) << c.relative << ": " << std::strerror(errno);
        } else {
            ASSERT_TRUE(fd.valid()) << c.relative << ": " << std::strerror(errno);
            EXPECT_EQ(identityOf(fd.get()), identityOf(root / c.reached)) << c.relative;
        }
    }
}

TEST_P(Confinement, ADriveFollowsLinksOnlyWhileTheyStayOnIt) {
    DriveRoot drive(root.string(), GetParam());
    struct Case {
        const char* relative;
        const char* linkFree;  // nullptr: not reached
    };
    const Case cases[] = {
        {"", ""},           {"a/b", "a/b"},       {"in", "a"},
        {"in/b", "a/b"},    {"inabs", "a"},       {"back", "a"},
        {"out", nullptr},   {"out/b", nullptr},   {"outabs", nullptr},
        {"chain", nullptr}, {"a/up", nullptr},    {"slash", nullptr},
        {"file", nullptr},  {"missing", nullptr},
    };
    for (const Case& c : cases) {
        std::string linkFree = "unset";
        UniqueFd fd = drive.directory(c.relative, &linkFree);
        if (c.linkFree == nullptr) {
            EXPECT_FALSE(fd.valid()) << c.relative;
        } else {
            ASSERT_TRUE(fd.valid()) << c.relative;
            EXPECT_EQ(linkFree, c.linkFree) << c.relative;
            EXPECT_EQ(identityOf(fd.get()), identityOf(root / c.linkFree)) << c.relative;
        }
    }
    EXPECT_EQ(drive.linkTarget("in"), std::optional<std::string>("a"));
    EXPECT_EQ(drive.linkTarget("out"), std::nullopt);
    EXPECT_EQ(drive.hostPath("a/b"), (root / "a" / "b").string());
}

TEST_P(Confinement, ADirectorySwappedForALinkIsNotFollowed) {
    DriveRoot drive(root.string(), GetParam());
    std::string linkFree;
    ASSERT_TRUE(drive.directory("a/b", &linkFree).valid());
    // Between two operations, "a" becomes a link off the drive, then one that stays on it.
    fs::rename(root / "a", root / "kept");
    fs::create_directory_symlink(outside, root / "a");
    EXPECT_FALSE(drive.directory("a/b", &linkFree).valid());
    fs::remove(root / "a");
    fs::create_directory_symlink("kept", root / "a");
    ASSERT_TRUE(drive.directory("a/b", &linkFree).valid());
    EXPECT_EQ(linkFree, "kept/b");
}

TEST_P(Confinement, TheDriveIsTheDirectoryItsPathNamesNow) {
    DriveRoot drive(root.string(), GetParam());
    std::string linkFree;
    ASSERT_TRUE(drive.directory("a", &linkFree).valid());
    // Replaced by a new directory: that one is the drive.
    fs::rename(root, base / "old");
    fs::create_directories(root / "fresh");
    EXPECT_FALSE(drive.directory("a", &linkFree).valid());
    UniqueFd fresh = drive.directory("fresh", &linkFree);
    ASSERT_TRUE(fresh.valid());
    EXPECT_EQ(identityOf(fresh.get()), identityOf(root / "fresh"));
    // Replaced by a link to another directory: nothing is reached through it.
    fs::remove_all(root);
    fs::create_directory_symlink(outside, root);
    EXPECT_FALSE(drive.directory("", &linkFree).valid());
    EXPECT_FALSE(drive.directory("b", &linkFree).valid());
}

INSTANTIATE_TEST_SUITE_P(Walks, Confinement,
                         ::testing::Values(BeneathWalk::kernel, BeneathWalk::components),
                         [](const ::testing::TestParamInfo<BeneathWalk>& info) {
                             return info.param == BeneathWalk::kernel ? "Kernel" : "Components";
                         });

}  // namespace
