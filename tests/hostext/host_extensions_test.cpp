// The extension codes that answer on the line and drive the utility panel and the yes/no
// question.
#include "hostext/interpreter.h"
#include "interpreter_fixture.h"
#include "session/configuration.h"
#include "session/session_state.h"
#include "ui/dialogs.h"

namespace {

// Opens the utility panel before each test, so that the codes have items whose text and state can
// be read back.
class HostExtensionTest : public InterpreterTest {
  protected:
    void SetUp() override {
        // Must come first: it installs the scripted desktop on which the panel is opened. If the
        // panel is not found, the ASSERT below ends the setup and the test body is skipped.
        InterpreterTest::SetUp();
        ui::openUtilityPanel();
        panel = desktop.openDialogNamed("UTILS");
        ASSERT_NE(panel, 0);
    }

    // Looks the control up anew at each call, so the caller sees its state after the latest feed.
    // If it is missing, the test is marked as failed but goes on with an empty control instead of
    // a null pointer.
    const platform::ScriptedDesktop::Control& item(ui::PanelItem which) {
        const int id = resources::id(which);
        const auto* control = desktop.control(panel, id);
        EXPECT_NE(control, nullptr) << "panel item " << id;
        static const platform::ScriptedDesktop::Control missing;
        return control != nullptr ? *control : missing;
    }

    platform::DialogId panel = 0;
};

TEST_F(HostExtensionTest, LogOnRepliesSendNameAndPasswordWithCarriageReturns) {
    session::configuration().userName = "JOHN DOE";
    session::state().boardPassword = "s3cret";
    // The name comes from the configuration and the password from the session state. Both go out
    // on the line only; the screen shows just the host's own prompts.
    feed("Name? \x1b@2Password? \x1b@3ok");
    EXPECT_EQ(sent(), "JOHN DOE\rs3cret\r");
    EXPECT_EQ(row(1), "Name? Password? ok");
}

TEST_F(HostExtensionTest, EmptyNameStillSendsTheCarriageReturn) {
    feed("\x1b@2");
    EXPECT_EQ(sent(), "\r");
}

TEST_F(HostExtensionTest, LogOnShowsConnectTimeAndTimeLeftAndStartsTheTimer) {
    // The seconds play no part: 09:05:30 is shown as 09:05 and stored as minute 545 of the day.
    clock.set(9, 5, 30);
    feed(
        "\x1b@4"
        "45\x02"
        "Welcome");
    EXPECT_EQ(item(ui::PanelItem::connectedAt).text, "Connected At: 09:05");
    EXPECT_TRUE(item(ui::PanelItem::logoff).enabled);
    EXPECT_EQ(item(ui::PanelItem::timeLeft).text, "Time Left (Mins): 45");
    EXPECT_EQ(session::state().sessionStartMinute, 9 * 60 + 5);
    EXPECT_EQ(session::state().minutesLeft, 45);
    EXPECT_EQ(row(1), "Welcome");
}

TEST_F(HostExtensionTest, TimeLeftTakesTheDigitsOfTheFieldAndShowsItAsSent) {
    // The digits are read as one number across the letters and blanks between them, so "1h 20m"
    // gives 120. The panel item keeps the field's leading blank, hence the two blanks after the
    // colon.
    feed("\x1b@4 1h 20m\x02");
    EXPECT_EQ(session::state().minutesLeft, 120);
    EXPECT_EQ(item(ui::PanelItem::timeLeft).text, "Time Left (Mins):  1h 20m");
    EXPECT_EQ(row(1), "");
}

TEST_F(HostExtensionTest, PauseCodesEnableAndDisableTheButtons) {
    feed("\x1b@P");
    EXPECT_TRUE(item(ui::PanelItem::pauseContinue).enabled);
    EXPECT_TRUE(item(ui::PanelItem::pauseStop).enabled);
    // The capital letters enable and the small ones disable: P and p act on both buttons, R and r
    // on Continue alone, so Stop stays enabled here.
    feed("\x1b@r");
    EXPECT_FALSE(item(ui::PanelItem::pauseContinue).enabled);
    EXPECT_TRUE(item(ui::PanelItem::pauseStop).enabled);
    feed("\x1b@R");
    EXPECT_TRUE(item(ui::PanelItem::pauseContinue).enabled);
    feed("\x1b@p");
    EXPECT_FALSE(item(ui::PanelItem::pauseContinue).enabled);
    EXPECT_FALSE(item(ui::PanelItem::pauseStop).enabled);
    EXPECT_EQ(row(1), "");
}

TEST_F(HostExtensionTest, QuestionIsAskedAndAnswered) {
    // Both answers are queued first, because the two questions are asked while the one feed()
    // below is still running. The literals there are split after \x02, as the a and b that follow
    // are hex digits and would become part of the escape.
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::No);
    feed(
        "\x1b@QDelete the message?\x02"
        "a\x1b@QAgain?\x02"
        "b");
    ASSERT_EQ(desktop.messageBoxes().size(), 2u);
    const auto& first = desktop.messageBoxes()[0];
    EXPECT_EQ(first.text, "Delete the message?");
    EXPECT_EQ(first.caption, "Select Yes/No");
    EXPECT_EQ(first.icon, platform::MessageIcon::Question);
    EXPECT_EQ(first.buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(desktop.messageBoxes()[1].text, "Again?");
    EXPECT_EQ(sent(), "YN");
    EXPECT_EQ(row(1), "ab");
}

TEST_F(HostExtensionTest, QuestionTextKeepsControlCharactersAndStopsAt255) {
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    feed("\x1b@Q" + std::string(300, 'q') + "\x02");
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    EXPECT_EQ(desktop.messageBoxes()[0].text, std::string(255, 'q'));
}

TEST_F(HostExtensionTest, QuestionWaitsForItsStxAcrossChunks) {
    desktop.queueMessageBoxAnswer(platform::MessageAnswer::Yes);
    // Goes to interpretChunk() directly to decide where the chunks end. The text collected so far
    // has to outlast the call, and no box may open before the STX arrives.
    hostext::interpretChunk("\x1b@QSure");
    EXPECT_TRUE(desktop.messageBoxes().empty());
    hostext::interpretChunk("?\x04\x03\x02");
    ASSERT_EQ(desktop.messageBoxes().size(), 1u);
    // EOT is collected; ETX ends nothing for a question and is not collected.
    EXPECT_EQ(desktop.messageBoxes()[0].text, "Sure?\x04");
    EXPECT_EQ(sent(), "Y");
}

TEST_F(HostExtensionTest, CheckSetsTheItemNumberFromItsFirstField) {
    session::state().itemNumber = 77;
    // Only the first field has been fed when the number is checked, so it is set before the stamp
    // arrives. A field without digits gives item 1, not the 77 from before.
    feed("\x1b@6no digits\x02");
    EXPECT_EQ(session::state().itemNumber, 1);
    // The 5 completes the stamp field of the check above. The @G after it is a new check, and
    // "picture 12" gives 12 as only its digits count.
    feed("5\x02\x1b@Gpicture 12\x02");
    EXPECT_EQ(session::state().itemNumber, 12);
}

}  // namespace
