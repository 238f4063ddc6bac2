// The transfer front-end on the scripted platform: the real engine on a scripted line that no
// peer answers (the user's abort ends each transfer at its first wait), the file-open dialog
// over a real DOS view of a temporary directory, and a launcher that records what it starts.
#include "program/transfer_front_end.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/desktop/dos_file_system.h"
#include "platform/platform.h"
#include "program/zmodem_auto_start.h"
#include "protocols/protocol_utils.h"
#include "protocols/transfer_protocol.h"
#include "scripted_program.h"
#include "session/block_files.h"
#include "session/installed.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "ui/file_open_dialog.h"
#include "ui/terminal_screen.h"
#include "ui/window_commands.h"

namespace {

namespace fs = std::filesystem;

// Starts nothing; records each command line, and answers that its window exists for as many
// look-ups as the test says.
class RecordingLauncher : public platform::ProgramLauncher {
  public:
    struct Started {
        std::string commandLine;
        platform::ShowWindowAs show;
    };
    std::vector<Started> started;
    std::vector<std::string> lookedFor;
    int windowLooks = 0;
    int answer = 33;  // what WinExec answers: above 31 when the program started

    int winExec(const std::string& commandLine, platform::ShowWindowAs show) override {
        started.push_back({commandLine, show});
        return answer;
    }
    bool findWindow(const std::string& title) override {
        lookedFor.push_back(title);
        if (windowLooks == 0) return false;
        --windowLooks;
        return true;
    }
};

}  // namespace

class TransferFrontEnd : public test_support::ScriptedProgramTest {
  protected:
    void SetUp() override {
        ScriptedProgramTest::SetUp();
        savedDirectory_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "zfeXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directory(root_ / "ZARN");
        dosFiles_ = std::make_unique<platform::host::DosFileSystem>(
            std::map<char, std::string>{{'C', root_.string()}});
        platform::Services services = platform::services();
        services.files = dosFiles_.get();
        services.launcher = &launcher;
        platform::install(services);
        ASSERT_EQ(dosFiles_->changeDirectory("C:\\ZARN"), 0);
        session::state().programDirectory = "C:\\ZARN\\";
        session::openLine(0);
        ui::clearScreen();
        // Each wait of the engine and of the DOS window moves the clock on; the user stops the
        // transfer at its first wait, from the "Transfer Options" menu.
        onYield = [this] {
            clock.advanceMilliseconds(50);
            if (transferMenuShown() && !session::state().abortTransferRequested) {
                ++transferWaits;
                firstSent = lineText();
                menuDuringTransfer = menuTitles();
                ui::runCommand(ui::Command::abortTransfer);
            }
        };
    }

    void TearDown() override {
        fs::current_path(savedDirectory_);
        ScriptedProgramTest::TearDown();
        fs::remove_all(root_);
    }

    bool transferMenuShown() const {
        for (const auto& popup : desktop.menuBar()) {
            if (popup.title == "Transfer &Options") return true;
        }
        return false;
    }
    std::vector<std::string> menuTitles() const {
        std::vector<std::string> titles;
        for (const auto& popup : desktop.menuBar()) titles.push_back(popup.title);
        return titles;
    }
    std::string lineText() {
        const auto& bytes = comm.line().written;
        return std::string(bytes.begin(), bytes.end());
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(root_ / "ZARN" / name, std::ios::binary) << bytes;
    }

    // The file-open dialog's user: types a name and presses OK, or cancels.
    void answerFileDialog(std::string typed, bool cancel = false) {
        desktop.queueModalAction(
            [this, typed, cancel](platform::ScriptedDesktop& desk, platform::DialogId d) {
                fileDialogTitle = desk.dialog(d)->caption;
                if (cancel) {
                    desk.pressControl(d, ui::file_open::cancelButton);
                    return;
                }
                desk.typeText(d, ui::file_open::nameField, typed);
                desk.pressControl(d, ui::file_open::okButton);
            });
    }

    program::TransferRun choose(int choice, bool upload) {
        session::state().protocolChoice = static_cast<int16_t>(choice);
        session::state().uploadChosen = upload;
        return program::startChosenTransfer(zmodemWatch);
    }

    const std::vector<std::string> plainMenu{"&Modem Setup", "&Terminal", "&About"};
    fs::path root_, savedDirectory_;
    std::unique_ptr<platform::host::DosFileSystem> dosFiles_;
    RecordingLauncher launcher;
    program::ZmodemWatch zmodemWatch;
    std::string fileDialogTitle;
    std::string firstSent;
    std::vector<std::string> menuDuringTransfer;
    int transferWaits = 0;
};

TEST_F(TransferFrontEnd, EachDownloadChoiceRunsItsProtocolAndAsksForANameOnlyForXmodem) {
    using protocols::ProtocolKind;
    const struct {
        int choice;
        const char* typed;  // nullptr: no dialog expected
        ProtocolKind kind;
        const char* receiverStart;
    } cases[] = {
        {0, "onek", ProtocolKind::Xmodem1K, "C"},
        {1, "crc", ProtocolKind::Xmodem, "C"},
        {2, nullptr, ProtocolKind::Ymodem, "C"},
        {3, nullptr, ProtocolKind::YmodemG, "G"},
        {4, nullptr, ProtocolKind::Zmodem,
         "**\x18"
         "B01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        fileDialogTitle.clear();
        launcher.started.clear();
        comm.takeWritten();
        writeFile("FILEINFO", "old");
        if (c.typed != nullptr) answerFileDialog(c.typed);
        const program::TransferRun run = choose(c.choice, false);

        EXPECT_EQ(fileDialogTitle, c.typed != nullptr ? "Type FileName to Download" : "");
        EXPECT_EQ(run.kind, c.kind);
        EXPECT_EQ(desktop.unansweredModals(), 0);
        EXPECT_EQ(firstSent.substr(0, std::string(c.receiverStart).size()), c.receiverStart);
        // The run carries the name typed (its object's file list is made from it).
        EXPECT_EQ(run.fileName.str(),
                  c.typed != nullptr ? std::string("c:\\zarn\\") + c.typed + ".zip" : "");
        EXPECT_FALSE(fs::exists(root_ / "ZARN" / "FILEINFO"));
        // "Transfer Options" stood behind the window's own menus during the transfer only.
        std::vector<std::string> withTransfer = plainMenu;
        withTransfer.push_back("Transfer &Options");
        EXPECT_EQ(menuDuringTransfer, withTransfer);
        EXPECT_EQ(menuTitles(), plainMenu);
        ASSERT_EQ(launcher.started.size(), 1u);
        EXPECT_EQ(launcher.started[0].commandLine, "C:\\ZARN\\MOVEFILE.BAT C:\\ZARN\\");
    }
}

TEST_F(TransferFrontEnd, EveryUploadAsksForTheFileAndSendsIt) {
    writeFile("SEND.ZIP", std::string(300, 'z'));
    for (int choice = 0; choice < 5; ++choice) {
        SCOPED_TRACE(choice);
        fileDialogTitle.clear();
        transferWaits = 0;
        comm.takeWritten();
        answerFileDialog("send");
        const program::TransferRun run = choose(choice, true);
        EXPECT_EQ(fileDialogTitle, "File to Upload");
        EXPECT_EQ(transferWaits, 1);
        EXPECT_EQ(run.fileName.str(), "c:\\zarn\\send.zip");
    }
    // A Zmodem sender starts the far end's receiver.
    EXPECT_EQ(firstSent.substr(0, 3), "rz\r");
    EXPECT_TRUE(launcher.started.empty());  // no batch file after an upload
}

// Only a Zmodem upload's dialog offers to resume an interrupted upload; the box is off each
// time it opens, and what the user chose goes with that one upload only.
TEST_F(TransferFrontEnd, OnlyAZmodemUploadOffersToResumeAndTheChoiceIsNeverKept) {
    writeFile("SEND.ZIP", std::string(300, 'z'));
    const struct {
        int choice;
        bool tick;
    } cases[] = {{4, true}, {4, false}, {2, false}, {0, false}, {4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        std::string dialogName;
        std::optional<bool> boxAtOpening;
        desktop.queueModalAction([&](platform::ScriptedDesktop& desk, platform::DialogId d) {
            dialogName = desk.dialog(d)->name;
            const auto& controls = desk.dialog(d)->controls;
            const auto box = controls.find(ui::file_open::resumeBox);
            if (box != controls.end()) boxAtOpening = box->second.checked;
            if (c.tick) {
                desk.setItemChecked(d, ui::file_open::resumeBox, true);
                desk.pressControl(d, ui::file_open::resumeBox);
            }
            desk.typeText(d, ui::file_open::nameField, "send");
            desk.pressControl(d, ui::file_open::okButton);
        });
        const program::TransferRun run = choose(c.choice, true);
        const bool zmodem = c.choice == 4;
        EXPECT_EQ(dialogName, zmodem ? "UPLOADOPEN" : "FILEOPEN");
        EXPECT_EQ(boxAtOpening, zmodem ? std::optional<bool>(false) : std::nullopt);
        EXPECT_EQ(run.resumeUpload, c.tick);
        EXPECT_EQ(run.fileName.str(), "c:\\zarn\\send.zip");
    }
}

TEST_F(TransferFrontEnd, AMissingUploadFileIsReportedAndNothingIsSent) {
    answerFileDialog("absent");
    choose(4, true);
    EXPECT_EQ(transferWaits, 0);
    EXPECT_TRUE(lineText().empty());
    EXPECT_TRUE(launcher.started.empty());
    const std::string message = " **** Filename: [c:\\zarn\\absent.zip] does not exist ****";
    EXPECT_EQ(screenRow(ui::cursorRow() - 1), message);
}

TEST_F(TransferFrontEnd, ACancelledOrBlankNameRunsNothing) {
    answerFileDialog("", true);
    choose(0, false);
    answerFileDialog("   ");
    choose(1, true);
    EXPECT_EQ(transferWaits, 0);
    EXPECT_TRUE(lineText().empty());
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(desktop.unansweredModals(), 0);
}

TEST_F(TransferFrontEnd, AProtocolObjectThatCannotBeMadeStillRunsMoveFileAndRemovesTheMenu) {
    protocols::RefusedAllocations budget(1);
    session::ScopedInstall<protocols::AllocationBudget> refusing(&budget);
    choose(4, false);
    EXPECT_EQ(transferWaits, 0);
    EXPECT_EQ(menuTitles(), plainMenu);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].commandLine, "C:\\ZARN\\MOVEFILE.BAT C:\\ZARN\\");
}

TEST_F(TransferFrontEnd, AHostMenuBeforeTransferOptionsGoesWithIt) {
    ui::clearScreen();  // the window and its menus exist
    desktop.appendPopup("Host Menu", {{5501, "Read Mail"}});
    choose(2, false);
    std::vector<std::string> during = plainMenu;
    during.push_back("Host Menu");
    during.push_back("Transfer &Options");
    EXPECT_EQ(menuDuringTransfer, during);
    EXPECT_EQ(menuTitles(), plainMenu);
}

TEST_F(TransferFrontEnd, TheAutomaticDownloadUnpacksIntoTheBoardsDirectoryAndReturnsHome) {
    const struct {
        const char* programDirectory;
        const char* board;
        const char* command;
    } cases[] = {
        {"C:\\ZARN\\", "MYBBS", "\\ZARN\\UNZIP.BAT 12 \\ZARN\\MYBBS"},
        {"\\ZARN\\", "MYBBS", "\\ZARN\\UNZIP.BAT 12 \\ZARN\\MYBBS"},
        // The cache's own names: a line used without dialing, a name that would lead elsewhere.
        {"C:\\ZARN\\", "", "\\ZARN\\UNZIP.BAT 12 \\ZARN\\DIRECT"},
        {"C:\\ZARN\\", "..\\X", "\\ZARN\\UNZIP.BAT 12 \\ZARN\\X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.programDirectory) + c.board);
        launcher.started.clear();
        comm.takeWritten();
        ASSERT_EQ(dosFiles_->changeDirectory("C:\\"), 0);
        session::state().programDirectory = c.programDirectory;
        session::state().boardName = c.board;
        session::state().itemNumber = 12;
        program::runAutoDownload(zmodemWatch);
        EXPECT_EQ(firstSent.substr(0, 6),
                  "**\x18"
                  "B01");
        ASSERT_EQ(launcher.started.size(), 1u);
        EXPECT_EQ(launcher.started[0].commandLine, c.command);
        EXPECT_EQ(dosFiles_->currentDirectory(), "C:\\ZARN");
        EXPECT_EQ(menuTitles(), plainMenu);
    }
}

TEST_F(TransferFrontEnd, TheDosWindowIsFollowedUntilItHasGone) {
    // Gone before the first look: the wait ends at once and the window is not maximised.
    session::state().windowHasFocus = false;
    const int maximisedBefore = desktop.maximiseCalls();
    program::runInDosWindow("C:\\ZARN\\MOVEFILE.BAT C:\\ZARN\\");
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].show, platform::ShowWindowAs::Minimised);
    EXPECT_EQ(launcher.lookedFor, std::vector<std::string>{"MOVEFILE"});
    EXPECT_EQ(desktop.maximiseCalls(), maximisedBefore);
    EXPECT_EQ(screenRow(ui::cursorRow() - 1), "Waiting for DOS WINDOW to terminate.");

    // Still there for two looks: the time line on row 5 until it has gone, then the terminal
    // is shown maximised.
    ui::clearScreen();
    clock.set(9, 5, 0);
    session::state().windowHasFocus = true;
    launcher.windowLooks = 2;
    launcher.lookedFor.clear();
    const int64_t before = clock.millisecondOfDay();
    program::runInDosWindow("\\TERM\\UNZIP.BAT 12 \\TERM\\MYBBS");
    EXPECT_EQ(launcher.started[1].show, platform::ShowWindowAs::Normal);
    EXPECT_EQ(launcher.lookedFor.size(), 3u);
    EXPECT_EQ(screenRow(1), "Waiting for DOS WINDOW to terminate.");
    EXPECT_EQ(screenRow(5), "Waiting for WINDOW to close....  Time: 09:05");
    EXPECT_EQ(desktop.maximiseCalls(), maximisedBefore + 1);
    // One second before the first look and one before each further one.
    EXPECT_GE(clock.millisecondOfDay() - before, 3000);
}

TEST_F(TransferFrontEnd, ABatchFileThatCannotStartSaysSoAndIsNotWaitedFor) {
    launcher.answer = 2;  // file not found
    program::runInDosWindow("C:\\ZARN\\UNZIP.BAT 12 C:\\ZARN\\MYBBS");
    EXPECT_EQ(
        screenRow(ui::cursorRow() - 1),
        "Cannot start C:\\ZARN\\UNZIP.BAT 12 C:\\ZARN\\MYBBS: " + session::fileErrorMessage(2));
    EXPECT_TRUE(launcher.lookedFor.empty());
}

TEST(DosWindowTitle, IsTheProgramsBaseNameInCapitals) {
    EXPECT_EQ(program::dosWindowTitle("\\TERM\\UNZIP.BAT 12 \\TERM\\MYBBS"), "UNZIP");
    EXPECT_EQ(program::dosWindowTitle("C:\\ZARN\\movefile.bat C:\\ZARN\\"), "MOVEFILE");
    EXPECT_EQ(program::dosWindowTitle("C:SETUP.EXE"), "SETUP");
    EXPECT_EQ(program::dosWindowTitle("a/b/tool.sh x"), "TOOL");
}

// The line loses its carrier while a download waits: the transfer ends at once, the terminal
// says why, and the download's batch file still runs.
TEST_F(TransferFrontEnd, ACarrierLostDuringATransferEndsItAndSaysSo) {
    int64_t droppedAt = -1;
    onYield = [this, &droppedAt] {
        clock.advanceMilliseconds(50);
        if (droppedAt < 0 && transferMenuShown() && ++transferWaits > 20) {
            comm.line().carrier = platform::Carrier::Absent;
            droppedAt = clock.millisecondOfDay();
        }
    };
    choose(4, false);
    ASSERT_GE(droppedAt, 0);
    EXPECT_LT(clock.millisecondOfDay() - droppedAt, 2000);
    EXPECT_EQ(screenRow(1), "Zmodem download failed: Carrier lost");
    EXPECT_EQ(screenRow(2), " **** Carrier lost: the transfer ended ****");
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0].commandLine, "C:\\ZARN\\MOVEFILE.BAT C:\\ZARN\\");

    // A transfer the user aborts says nothing of the carrier.
    comm.line().carrier = platform::Carrier::Unknown;
    onYield = [this] {
        clock.advanceMilliseconds(50);
        if (transferMenuShown() && !session::state().abortTransferRequested) {
            ui::runCommand(ui::Command::abortTransfer);
        }
    };
    choose(4, false);
    EXPECT_EQ(screenRow(1).rfind("Zmodem download failed: ", 0), 0u) << screenRow(1);
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(screenRow(row).find("Carrier"), std::string::npos) << screenRow(row);
    }
}
