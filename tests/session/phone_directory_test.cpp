#include "session/phone_directory.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "dos_drive_fixture.h"

class PhoneDirectoryBlock : public DosDriveFixture {
  protected:
    void SetUp() override {
        DosDriveFixture::SetUp();
        clearPhoneDirectory();
    }
    static const uint8_t* record(int n) { return phoneDirectory().bytes + n * directoryEntrySize; }
};

TEST_F(PhoneDirectoryBlock, FieldsSitAtTheirOffsetsAndAreCutToTheirCapacity) {
    setDirectoryText(7, DirectoryField::Name, "LONGBOARDNAME");
    setDirectoryText(7, DirectoryField::Description, std::string(40, 'd'));
    setDirectoryText(7, DirectoryField::Phone, "1-800-555-0199");
    setDirectoryText(7, DirectoryField::Password, "secretsecretsecret");
    const uint8_t* r = record(7);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(std::string(r + 1, r + 9), "LONGBOAR");
    EXPECT_EQ(r[9], 30);
    EXPECT_EQ(r[40], 14);
    EXPECT_EQ(r[61], 15);
    EXPECT_EQ(record(8)[0], 0);  // nothing spills into the next record
    EXPECT_EQ(directoryText(7, DirectoryField::Name), "LONGBOAR");
    EXPECT_EQ(directoryText(7, DirectoryField::Phone), "1-800-555-0199");
    EXPECT_EQ(directoryText(7, DirectoryField::Password), "secretsecretsec");
}

TEST_F(PhoneDirectoryBlock, AShorterTextLeavesTheRestOfTheFieldAsItWas) {
    setDirectoryText(1, DirectoryField::Name, "ABCDEFGH");
    setDirectoryText(1, DirectoryField::Name, "XY");
    EXPECT_EQ(directoryText(1, DirectoryField::Name), "XY");
    EXPECT_EQ(std::string(record(1) + 1, record(1) + 9), "XYCDEFGH");
}

TEST_F(PhoneDirectoryBlock, DamagedLengthsAndRecordsOutsideTheBlockAreHarmless) {
    phoneDirectory().bytes[700 * directoryEntrySize + 61] = 200;  // password length
    EXPECT_EQ(directoryText(700, DirectoryField::Password).size(), 15u);
    setDirectoryText(701, DirectoryField::Name, "NOWHERE");
    setDirectoryText(-1, DirectoryField::Name, "NOWHERE");
    EXPECT_EQ(directoryText(701, DirectoryField::Name), "");
}

TEST_F(PhoneDirectoryBlock, SavedAndLoadedByteForByte) {
    for (std::size_t i = 0; i < phoneDirectorySize; ++i) {
        phoneDirectory().bytes[i] = static_cast<uint8_t>(i * 7);
    }
    savePhoneDirectory();
    std::string saved = hostText("zarnphon.dat");
    ASSERT_EQ(saved.size(), phoneDirectorySize);
    clearPhoneDirectory();
    loadPhoneDirectory();
    for (std::size_t i = 0; i < phoneDirectorySize; i += 997) {
        EXPECT_EQ(phoneDirectory().bytes[i], static_cast<uint8_t>(i * 7)) << i;
    }
    // Saving again writes over the existing file.
    setDirectoryText(3, DirectoryField::Name, "AGAIN");
    savePhoneDirectory();
    saved = hostText("zarnphon.dat");
    EXPECT_EQ(saved.size(), phoneDirectorySize);
    EXPECT_EQ(saved.substr(3 * 77, 6),
              "\x05"
              "AGAIN");
}

TEST_F(PhoneDirectoryBlock, LoadingWithoutAFileKeepsTheBlock) {
    setDirectoryText(2, DirectoryField::Name, "KEPT");
    loadPhoneDirectory();
    EXPECT_EQ(directoryText(2, DirectoryField::Name), "KEPT");
}

namespace {

// Runs a save with the process's file size limit at a few bytes, so that its write fails part
// way; the limit is put back afterwards.
template <typename Save>
void withFailingWrites(Save save) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved;
    low.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    save();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);
}

}  // namespace

TEST_F(PhoneDirectoryBlock, TheFileIsForItsOwnerAloneAndAFailedSaveLeavesItWholeAndSaysSo) {
    // The block holds passwords: created 0600 under any umask, and kept so.
    const mode_t previousMask = ::umask(022);
    setDirectoryText(1, DirectoryField::Password, "secret");
    EXPECT_TRUE(savePhoneDirectory());
    ::umask(previousMask);
    struct stat info {};
    ASSERT_EQ(::stat(hostFile("zarnphon.dat").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string before = hostText("zarnphon.dat");

    std::string box;
    desktop.onMessageBox = [&] { box = "shown"; };
    setDirectoryText(1, DirectoryField::Password, "changed");
    bool savedOk = true;
    withFailingWrites([&] { savedOk = savePhoneDirectory(); });
    EXPECT_FALSE(savedOk);
    EXPECT_EQ(box, "shown");
    EXPECT_EQ(hostText("zarnphon.dat"), before);
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / "ZARN")) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"zarnphon.dat"});
}
