// The capture log over a real DOS view of a temporary directory: opened through the file-open
// dialog, fed by the interpreter's entry, closed by the command's question or at shutdown.
#include "ui/capture_log.h"

#include "host_drives.h"
#include "hostext/interpreter.h"
#include "session/shutdown_steps.h"
#include "ui/file_open_dialog.h"
#include "ui_fixture.h"

class CaptureLog : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        featureHooks().captureLogCommand = toggleCaptureLog;  // as start-up installs it
        drives = std::make_unique<HostDrives>();
    }
    void TearDown() override {
        closeCaptureLog();
        drives.reset();
        UiFixture::TearDown();
    }

    // The user accepts the file dialog, with the name typed over the offered one if given.
    void answerDialog(std::string typed = {}) {
        desktop.queueModalAction(
            [this, typed](platform::ScriptedDesktop& desk, platform::DialogId d) {
                offered = desk.control(d, file_open::nameField)->text;
                title = desk.dialog(d)->caption;
                if (!typed.empty()) desk.typeText(d, file_open::nameField, typed);
                desk.pressControl(d, file_open::okButton);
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
    runCommand(command_id::captureLog);
    EXPECT_EQ(offered, "logfile.log");
    EXPECT_EQ(title, "Select file to OUTPUT log");
    ASSERT_TRUE(captureLogOpen());
    EXPECT_EQ(captureLogName(), "c:\\comm\\logfile.log");
    EXPECT_EQ(logText(), "");  // created at once

    const std::string chunks[] = {"Welcome\r\n", "\x1b[1;33mYellow\x1b[0m", "\x1b@5", "end"};
    std::string all;
    for (const std::string& chunk : chunks) {
        interpretChunk(chunk);
        all += chunk;
    }
    // Cancel keeps the log open; OK closes it, with every byte written.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Cancel);
    runCommand(command_id::captureLog);
    EXPECT_TRUE(captureLogOpen());
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Ok);
    runCommand(command_id::captureLog);
    EXPECT_FALSE(captureLogOpen());
    ASSERT_EQ(desktop.messageBoxes().size(), 2u);
    const auto& question = desktop.messageBoxes()[0];
    EXPECT_EQ(question.text, "Close Log File?");
    EXPECT_EQ(question.caption, "Output Log");
    EXPECT_EQ(question.icon, platform::MessageIcon::Question);
    EXPECT_EQ(question.buttons, platform::MessageButtons::OkCancel);
    EXPECT_EQ(logText(), all);

    // Nothing is logged once it is closed.
    interpretChunk("after");
    EXPECT_EQ(logText(), all);
}

TEST_F(CaptureLog, BytesReachTheFileInWholeBuffersAndAllAtShutdown) {
    answerDialog();
    toggleCaptureLog();
    writeToCaptureLog(std::string(200, 'x'));
    EXPECT_EQ(logText().size(), 128u);
    closeCaptureLogAtShutdown();
    EXPECT_FALSE(captureLogOpen());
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
        toggleCaptureLog();
        writeToCaptureLog("NEW");
        closeCaptureLog();
        EXPECT_EQ(logText(), c.after);
    }
}

TEST_F(CaptureLog, ACancelledDialogOpensNothing) {
    desktop.queueModalPress(file_open::cancelButton);
    toggleCaptureLog();
    EXPECT_FALSE(captureLogOpen());
    EXPECT_FALSE(std::filesystem::exists(drives->driveC / "COMM" / "LOGFILE.LOG"));
}

using CaptureLogDeathTest = CaptureLog;

TEST_F(CaptureLogDeathTest, ALogThatCannotBeCreatedStopsWithTheRunTimeError) {
    EXPECT_EXIT(
        {
            answerDialog("nodir\\session.log");
            toggleCaptureLog();
        },
        ::testing::ExitedWithCode(3), "");
}
