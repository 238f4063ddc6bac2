// The features the program installs at start-up, reached the way the user and the host reach
// them: menu commands of the window and the host's extension codes.
#include <optional>

#include "hostext/interpreter.h"
#include "program/features.h"
#include "scripted_program.h"
#include "session/session_state.h"
#include "temporary_drive.h"
#include "ui/capture_log.h"
#include "ui/file_open_dialog.h"
#include "ui/keyboard.h"
#include "ui/window_commands.h"
#include "ui/window_features.h"

// Checks that the program's features answer when reached from outside, through window commands and
// through text received from the host. The fixture creates the features only after the scripted
// platform is set up and destroys them before it is torn down, which is why they sit in an
// optional. Files go to a temporary drive, so a test can read back what was logged.
class FeatureWiring : public test_support::ScriptedProgramTest {
  protected:
    FeatureWiring() { files = &drive; }
    void SetUp() override {
        ScriptedProgramTest::SetUp();
        session::state().programDirectory = "C:\\ZARN\\";
        features.emplace();
    }
    void TearDown() override {
        // The log is closed through the window features, so this must come before the features are
        // destroyed.
        ui::windowFeatures().closeCaptureLog();
        features.reset();
        ScriptedProgramTest::TearDown();
    }

    std::optional<program::Features> features;

    platform::DialogId protocolDialog() const { return desktop.openDialogNamed("TRANSFER"); }
    std::string heading() const { return desktop.control(protocolDialog(), 1101)->text; }

    test_support::TemporaryDrive drive;
};

TEST_F(FeatureWiring, TheMenuAndTheHostOpenTheProtocolChoiceForTheirDirection) {
    // Both routes must give the same result: the host's ESC @D matches the download command and
    // ESC @U the upload command.
    const struct {
        std::function<void()> open;
        bool upload;
    } cases[] = {
        {[] { ui::runCommand(ui::Command::download); }, false},
        {[] { ui::runCommand(ui::Command::upload); }, true},
        {[] { hostext::interpretChunk("\x1b@D"); }, false},
        {[] { hostext::interpretChunk("\x1b@U"); }, true},
    };
    for (const auto& c : cases) {
        c.open();
        ASSERT_NE(protocolDialog(), 0);
        EXPECT_EQ(session::state().uploadChosen, c.upload);
        EXPECT_EQ(heading(), c.upload ? "Select Upload Protocol" : "Select Download Protocol");
        desktop.pressControl(protocolDialog(), 1104);
    }
}

TEST_F(FeatureWiring, TheLogCommandLogsWhatTheLineBringsAndTheCloseKeepsAllOfIt) {
    // The answer is queued first because the file dialog is modal: the command does not return
    // until it has been answered.
    desktop.queueModalPress(ui::file_open::okButton);
    ui::runCommand(ui::Command::captureLog);
    ASSERT_TRUE(ui::captureLogOpen());
    hostext::interpretReceived("\x1b[2JHello\r\n");
    // Without a line end, this text shows that an unfinished last line also reaches the file.
    hostext::interpretReceived("board");
    // Closing as a stop of the program does.
    ui::windowFeatures().closeCaptureLog();
    EXPECT_FALSE(ui::captureLogOpen());
    EXPECT_EQ(drive.hostText("logfile.log"), "\x1b[2JHello\r\nboard");
}

TEST_F(FeatureWiring, ThePasteCommandQueuesTheClipboard) {
    desktop.setClipboard(std::string("hi\r\nthere"));
    ui::runCommand(ui::Command::paste);
    std::string queued;
    while (ui::keyCount() > 0) queued += static_cast<char>(ui::readKey());
    // The length of 10 is given because the text ends in a zero character, which is queued too;
    // without the length the expected string would stop before it.
    EXPECT_EQ(queued, std::string("hi\r\nthere\0", 10));
}
