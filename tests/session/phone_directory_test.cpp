/*
 * Checks the phone directory, a block of fixed-size records that is kept in memory and stored byte
 * for byte in zarnphon.dat. A text field is a length byte followed by its characters at a fixed
 * offset, so the tests look at raw bytes as well as at the text functions. The file tests save and
 * load through a host file and check what becomes of bytes beyond the block, of a missing file,
 * and of a save that fails halfway.
 */
#include "session/phone_directory.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos_drive_fixture.h"
#include "failing_writes.h"

class PhoneDirectoryBlock : public DosDriveFixture {
  protected:
    void SetUp() override {
        DosDriveFixture::SetUp();
        session::clearPhoneDirectory();
    }
    // The entry number is used as the index without subtracting one: entry 1 starts at byte 77.
    // There is no bounds check, so n must lie within the block.
    static const uint8_t* record(int n) {
        return session::phoneDirectory().bytes + n * session::directoryEntrySize;
    }
};

TEST_F(PhoneDirectoryBlock, FieldsSitAtTheirOffsetsAndAreCutToTheirCapacity) {
    session::setDirectoryText(7, session::DirectoryField::Name, "LONGBOARDNAME");
    session::setDirectoryText(7, session::DirectoryField::Description, std::string(40, 'd'));
    session::setDirectoryText(7, session::DirectoryField::Phone, "1-800-555-0199");
    session::setDirectoryText(7, session::DirectoryField::Password, "secretsecretsecret");
    // The fields follow each other without gaps. The name takes bytes 0 to 8, and the
    // description's length byte at 9 plus 30 characters leads to the phone at 40. The password at
    // 61 with its 15 characters ends at byte 76, the last of the record, so one character more
    // would overwrite the next entry's name length.
    const uint8_t* r = record(7);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(std::string(r + 1, r + 9), "LONGBOAR");
    EXPECT_EQ(r[9], 30);
    EXPECT_EQ(r[40], 14);
    EXPECT_EQ(r[61], 15);
    EXPECT_EQ(record(8)[0], 0);  // nothing spills into the next record
    EXPECT_EQ(session::directoryText(7, session::DirectoryField::Name), "LONGBOAR");
    EXPECT_EQ(session::directoryText(7, session::DirectoryField::Phone), "1-800-555-0199");
    EXPECT_EQ(session::directoryText(7, session::DirectoryField::Password), "secretsecretsec");
}

TEST_F(PhoneDirectoryBlock, AShorterTextLeavesTheRestOfTheFieldAsItWas) {
    session::setDirectoryText(1, session::DirectoryField::Name, "ABCDEFGH");
    session::setDirectoryText(1, session::DirectoryField::Name, "XY");
    EXPECT_EQ(session::directoryText(1, session::DirectoryField::Name), "XY");
    // Only the length byte and the new characters are written. The old CDEFGH stays in the block,
    // and the length of 2 hides it from directoryText.
    EXPECT_EQ(std::string(record(1) + 1, record(1) + 9), "XYCDEFGH");
}

TEST_F(PhoneDirectoryBlock, DamagedLengthsAndRecordsOutsideTheBlockAreHarmless) {
    // Entry 700 is the last one, so believing a length of 200 would read past the end of the whole
    // block. The reader has to limit it to the field's 15.
    session::phoneDirectory().bytes[700 * session::directoryEntrySize + 61] =
        200;  // password length
    EXPECT_EQ(session::directoryText(700, session::DirectoryField::Password).size(), 15u);
    // Writes to entries outside the block are dropped, and reading one gives an empty text.
    session::setDirectoryText(701, session::DirectoryField::Name, "NOWHERE");
    session::setDirectoryText(-1, session::DirectoryField::Name, "NOWHERE");
    EXPECT_EQ(session::directoryText(701, session::DirectoryField::Name), "");
}

TEST_F(PhoneDirectoryBlock, SavedAndLoadedByteForByte) {
    for (std::size_t i = 0; i < session::phoneDirectorySize; ++i) {
        // Neighbouring bytes differ by 7, so a block loaded a few bytes out of place would not
        // match.
        session::phoneDirectory().bytes[i] = static_cast<uint8_t>(i * 7);
    }
    session::savePhoneDirectory();
    std::string saved = hostText("zarnphon.dat");
    ASSERT_EQ(saved.size(), session::phoneDirectorySize);
    session::clearPhoneDirectory();
    session::loadPhoneDirectory();
    for (std::size_t i = 0; i < session::phoneDirectorySize; i += 997) {
        EXPECT_EQ(session::phoneDirectory().bytes[i], static_cast<uint8_t>(i * 7)) << i;
    }
    // Saving again writes over the existing file.
    session::setDirectoryText(3, session::DirectoryField::Name, "AGAIN");
    session::savePhoneDirectory();
    saved = hostText("zarnphon.dat");
    EXPECT_EQ(saved.size(), session::phoneDirectorySize);
    // The literal is split because A is a hexadecimal digit: joined to the escape, it would be
    // read as part of the number. The same holds for the F of FIRST below.
    EXPECT_EQ(saved.substr(3 * 77, 6),
              "\x05"
              "AGAIN");
}

// Records beyond the 700th (a file written by something else) are not cut at the next save:
// the directory says so, keeps them, and saves them back after the block; a file too long to
// keep is never saved over.
TEST_F(PhoneDirectoryBlock, RecordsBeyondTheBlockAreKeptOrTheFileIsNotSavedOver) {
    std::string block(session::phoneDirectorySize, '\0');
    block.replace(77, 6,
                  "\x05"
                  "FIRST");
    // Five whole records and four odd bytes, so what is kept need not end on a record boundary.
    const std::string beyond = std::string(77 * 5, 'x') + "tail";
    writeHostFile("zarnphon.dat", block + beyond);
    session::loadPhoneDirectory();
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text,
              "[C:\\ZARN\\zarnphon.dat] holds more than 700 entries: the directory shows the "
              "first 700, and the rest stay in the file.");
    EXPECT_EQ(session::directoryText(1, session::DirectoryField::Name), "FIRST");
    session::setDirectoryText(1, session::DirectoryField::Name, "AGAIN");
    EXPECT_TRUE(session::savePhoneDirectory());
    block.replace(77, 6,
                  "\x05"
                  "AGAIN");
    EXPECT_EQ(hostText("zarnphon.dat"), block + beyond);

    desktop.shownBoxes.clear();
    // One byte more than can be kept, the smallest file that must not be saved over.
    const std::string tooLong =
        block +
        std::string(static_cast<std::size_t>(session::mostBytesKeptBeyondTheBlock) + 1, 'y');
    writeHostFile("zarnphon.dat", tooLong);
    session::loadPhoneDirectory();
    EXPECT_EQ(session::directoryText(1, session::DirectoryField::Name), "AGAIN");
    EXPECT_FALSE(session::savePhoneDirectory());
    // The load gives the first box and the refused save the second.
    ASSERT_EQ(desktop.shownBoxes.size(), 2u) << desktop.shownBoxes[0].text;
    EXPECT_EQ(desktop.shownBoxes[1].text,
              "[C:\\ZARN\\zarnphon.dat] is not saved: it holds more than the directory can "
              "keep, and stays as it was.");
    EXPECT_EQ(hostText("zarnphon.dat"), tooLong);
    // A directory made afresh (a missing file) saves as the block alone.
    session::clearPhoneDirectory();
    // Clearing has to forget both the refusal and any bytes kept from a file, or this save would
    // fail or write more than the block.
    EXPECT_TRUE(session::savePhoneDirectory());
    EXPECT_EQ(hostText("zarnphon.dat").size(), session::phoneDirectorySize);
}

TEST_F(PhoneDirectoryBlock, LoadingWithoutAFileKeepsTheBlock) {
    session::setDirectoryText(2, session::DirectoryField::Name, "KEPT");
    session::loadPhoneDirectory();
    EXPECT_EQ(session::directoryText(2, session::DirectoryField::Name), "KEPT");
}

TEST_F(PhoneDirectoryBlock, TheFileIsForItsOwnerAloneAndAFailedSaveLeavesItWholeAndSaysSo) {
    // The block holds passwords: created 0600 under any umask, and kept so.
    const mode_t previousMask = ::umask(022);
    session::setDirectoryText(1, session::DirectoryField::Password, "secret");
    EXPECT_TRUE(session::savePhoneDirectory());
    ::umask(previousMask);
    struct stat info {};
    ASSERT_EQ(::stat(hostFile("zarnphon.dat").c_str(), &info), 0);
    // Under umask 022 a file created with the usual 0666 would come out as 0644, so 0600 shows
    // that the save asks for the narrow mode itself.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string before = hostText("zarnphon.dat");

    session::setDirectoryText(1, session::DirectoryField::Password, "changed");
    // Starts as true, so the check below also fails if the action never runs.
    bool savedOk = true;
    // The block is far longer than 1000 bytes, so the save breaks off partway through its data.
    test_support::withWritesFailingAfter(1000, [&] { savedOk = session::savePhoneDirectory(); });
    EXPECT_FALSE(savedOk);
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_EQ(desktop.shownBoxes[0].text, "Error: disk full on file [C:\\ZARN\\zarnphon.dat]");
    // The old content must survive in full, which rules out truncating the file before the new
    // data is completely written.
    EXPECT_EQ(hostText("zarnphon.dat"), before);
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(hostFile("zarnphon.dat").parent_path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"zarnphon.dat"});
}
