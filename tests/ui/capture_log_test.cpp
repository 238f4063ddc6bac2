// The capture log over a real DOS view of a temporary directory: opened through the file-open
// dialog, fed by the interpreter's entry, closed by the command's question or at shutdown.
#include "ui/capture_log.h"

#include "host_drives.h"
#include "session/program_stop.h"
#include "ui/file_open_dialog.h"
#include "ui_fixture.h"

class CaptureLog : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        drives = std::make_unique<HostDrives>();
    }
    void TearDown() override {
        ui::closeCaptureLog();
        drives.reset();
        UiFixture::TearDown();
    }

    // The user accepts the file dialog, with the name typed over the offered one if given.
    void answerDialog(std::string typed = {}) {
        desktop.queueModalAction(
            [this, typed](platform::ScriptedDesktop& desk, platform::DialogId d) {
                offered = desk.control(d, ui::file_open::nameField)->text;
                title = desk.dialog(d)->caption;
                if (!typed.empty()) desk.typeText(d, ui::file_open::nameField, typed);
                desk.pressControl(d, ui::file_open::okButton);
            });
    }
    // A new file is made with the name as the dialog hands it back (lower case).
    std::string logText() const {
        const std::filesystem::path directory = drives->driveC / "COMM";
        if (std::filesystem::exists(directory / "logfile.log")) {
            return HostDrives::read(directory / "logfile.log");
        }
        return HostDrives::read(directory / "LOGFILE.LOG");
    }

    std::unique_ptr<HostDrives> drives;
    std::string offered, title;
};

TEST_F(CaptureLog, TheCommandOpensTheLogAndItsQuestionClosesIt) {
    answerDialog();
    ui::toggleCaptureLog();
    EXPECT_EQ(offered, "logfile.log");
    EXPECT_EQ(title, "Select file to OUTPUT log");
    ASSERT_TRUE(ui::captureLogOpen());
    EXPECT_EQ(ui::captureLogName(), "c:\\comm\\logfile.log");
    EXPECT_EQ(logText(), "");  // created at once

    const std::string chunks[] = {"Welcome\r\n", "\x1b[1;33mYellow\x1b[0m", "\x1b@5", "end"};
    std::string all;
    for (const std::string& chunk : chunks) {
        ui::writeToCaptureLog(chunk);
        all += chunk;
    }
    // Cancel keeps the log open; OK closes it, with every byte written.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Cancel);
    ui::toggleCaptureLog();
    EXPECT_TRUE(ui::captureLogOpen());
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Ok);
    ui::toggleCaptureLog();
    EXPECT_FALSE(ui::captureLogOpen());
    ASSERT_EQ(desktop.messageBoxes().size(), 2u);
    const auto& question = desktop.messageBoxes()[0];
    EXPECT_EQ(question.text, "Close Log File?");
    EXPECT_EQ(question.caption, "Output Log");
    EXPECT_EQ(question.icon, platform::MessageIcon::Question);
    EXPECT_EQ(question.buttons, platform::MessageButtons::OkCancel);
    EXPECT_EQ(logText(), all);

    // Nothing is logged once it is closed.
    ui::writeToCaptureLog("after");
    EXPECT_EQ(logText(), all);
}

TEST_F(CaptureLog, BytesReachTheFileInWholeBuffersAndAllAtTheClose) {
    answerDialog();
    ui::toggleCaptureLog();
    ui::writeToCaptureLog(std::string(200, 'x'));
    EXPECT_EQ(logText().size(), 128u);
    ui::closeCaptureLog();
    EXPECT_FALSE(ui::captureLogOpen());
    EXPECT_EQ(logText(), std::string(200, 'x'));
}

TEST_F(CaptureLog, AnExistingFileIsContinuedAtACtrlZInItsLast128Bytes) {
    const struct {
        std::string before;
        std::string after;
    } cases[] = {
        {"old text\x1a", "old textNEW"},
        {"old\x1atext\x1a", "oldNEW"},
        {"plain", "plainNEW"},
        // A Ctrl-Z further back than the last 128 bytes stays in the text.
        {"a\x1a" + std::string(200, 'b'), "a\x1a" + std::string(200, 'b') + "NEW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.substr(0, 12));
        HostDrives::write(drives->driveC / "COMM" / "LOGFILE.LOG", c.before);
        answerDialog();
        ui::toggleCaptureLog();
        ui::writeToCaptureLog("NEW");
        ui::closeCaptureLog();
        EXPECT_EQ(logText(), c.after);
    }
}

TEST_F(CaptureLog, ACancelledDialogOpensNothing) {
    desktop.queueModalPress(ui::file_open::cancelButton);
    ui::toggleCaptureLog();
    EXPECT_FALSE(ui::captureLogOpen());
    EXPECT_FALSE(std::filesystem::exists(drives->driveC / "COMM" / "LOGFILE.LOG"));
}

TEST_F(CaptureLog, ALogThatCannotBeCreatedStopsWithTheRunTimeError) {
    answerDialog("nodir\\session.log");
    try {
        ui::toggleCaptureLog();
        ADD_FAILURE() << "the log command did not stop the program";
    } catch (const session::ProgramStop& stop) {
        EXPECT_EQ(stop.exitCode, 3);
        EXPECT_TRUE(stop.runTimeError);
    }
    EXPECT_FALSE(ui::captureLogOpen());
    ASSERT_EQ(desktop.shownBoxes.size(), 1u);
    EXPECT_NE(desktop.shownBoxes[0].text.find("session.log"), std::string::npos);
}
