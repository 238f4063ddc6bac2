// The dialer's result texts, waits, cancel and redial, on the scripted line with the fake clock.
#include "program/dialer.h"

#include "dialer_fixture.h"
#include "program/features.h"
#include "program/request_actions.h"
#include "session/installed.h"
#include "ui/calling_panel.h"
#include "ui/dialogs.h"
#include "ui/terminal_screen.h"
#include "ui/window_commands.h"

// Runs the dialer against a scripted modem and a clock that the tests read in milliseconds, then
// checks what it sent, when, and what the screen shows. A test fills answers with one entry per
// dial attempt, each entry a list of delays and the text that arrives after them, and then calls
// dial(). While the call is in progress the onTime hook runs again and again, which lets a test
// look at the CALL panel or press one of its buttons. Afterwards the writes, the screen rows, the
// line's speed and session::state() show how the call ended.
TEST_F(Dialer, WakesTheModemThenDialsThePrefixABlankAndTheNumber) {
    answers = {{{0, "CONNECT 2400\r"}}};
    dial();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, " \r");
    EXPECT_EQ(writes[1].bytes, "ATDT 555-1234");
    EXPECT_EQ(writes[2].bytes, "\r");
    EXPECT_GE(writes[1].at - writes[0].at, 3000);
    EXPECT_LT(writes[1].at - writes[0].at, 3100);
    EXPECT_EQ(writes.size(), 3u);  // a connection is not hung up
    EXPECT_EQ(desktop.openDialogNamed("CALL"), 0);
}

// What the modem says, and the connect speed the dialer makes of it.
TEST_F(Dialer, TheConnectSpeedIsMadeOfEveryDigitGatheredKeptTo16Bits) {
    // expectedSpeed is wider than 16 bits so that 42528 stays positive; held in a signed 16-bit
    // value it would read -23008.
    struct Case {
        const char* what;
        Answer answer;
        const char* expectedLine;
        int32_t expectedSpeed;
    };
    // The expected speeds are the gathered digits modulo 65536. "CARRIER 2400" and "CONNECT 2400"
    // give 24002400 - 366 * 65536 = 16224, and "9600/V32" gives 960032 - 14 * 65536 = 42528. In
    // the OK case the echoed 5551234 would stand before 9600 if OK did not empty the digits.
    const std::vector<Case> cases = {
        {"plain connect", {{0, "CONNECT 2400\r"}}, "Connect.. Opening Comm Port to 2400", 2400},
        {"OK empties what was gathered",
         {{0, "ATDT 555-1234\r\n"}, {200, "OK\r\n"}, {400, "CONNECT 9600\r"}},
         "Connect.. Opening Comm Port to 9600",
         9600},
        {"digits gathered across lines",
         {{0, "CARRIER 2400\r\n"}, {300, "CONNECT 2400\r"}},
         "Connect.. Opening Comm Port to 16224",  // 24002400 kept to 16 bits
         16224},
        {"a line without digits adds none",
         {{0, "RING\r\n"}, {2000, "CONNECT 1200\r"}},
         "Connect.. Opening Comm Port to 1200",
         1200},
        {"more than 16 bits of digits",
         {{0, "CONNECT 9600/V32\r"}},
         "Connect.. Opening Comm Port to 42528",
         42528},
        {"no digits", {{0, "CONNECT\r"}}, "Connect.. Opening Comm Port to 0", 0},
        {"line noise that fills what is gathered does not hide the connect line",
         {{0, std::string(300, '~') + "\r\n"}, {300, "CONNECT 2400\r"}},
         "Connect.. Opening Comm Port to 2400",
         2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 3 is checked by its fixed position, so each case needs an empty screen; text left by
        // the case before would push the connect line down.
        ui::screen() = ui::ScreenState{};
        // dialCommands() has to be 1 for every case, so the commands sent by the case before are
        // dropped first.
        writes.clear();
        listenings = 0;
        comm.line().receiveFlushes = 0;
        answers = {c.answer};
        dial();
        EXPECT_EQ(dialCommands(), 1);
        EXPECT_EQ(screenRow(3), c.expectedLine);
        EXPECT_EQ(comm.line().settings.speed, c.expectedSpeed);
    }
}

TEST_F(Dialer, WithTheSpeedLockedTheConnectIsReportedAndTheLineKeepsItsSpeed) {
    configuration().baudLocked = true;
    answers = {{{0, "CONNECT 2400\r"}}};
    dial();
    // The report takes the place of the "Opening Comm Port" line: the modem's 2400 is shown but
    // not applied to the line.
    EXPECT_EQ(screenRow(2), "Connect at 2400, but locked in at 9600");
    EXPECT_EQ(comm.line().settings.speed, 9600);
}

TEST_F(Dialer, BusyWithoutACarriageReturnEndsTheAttemptAndDialsAgainAfterASecond) {
    answers = {{{500, "BUSY"}}, {{0, "CONNECT 1200\r"}}};
    std::vector<std::string> attemptsShown;
    // The attempt text can only be read while the panel is open, so it is sampled during the call;
    // the panel is gone once dial() returns.
    onTime = [&](int64_t) {
        const platform::DialogId panel = desktop.openDialogNamed("CALL");
        if (panel == 0) return;
        const std::string shown =
            desktop.control(panel, resources::id(ui::CallingItem::attempt))->text;
        // The hook sees the same text many times, so only a change is stored. Two attempts
        // therefore leave exactly two entries.
        if (attemptsShown.empty() || attemptsShown.back() != shown) attemptsShown.push_back(shown);
    };
    dial();
    EXPECT_EQ(dialCommands(), 2);
    EXPECT_EQ(attemptsShown, (std::vector<std::string>{"1 of 10", "2 of 10"}));
    // The wake-up is sent once at the start of each attempt, so its times mark where the attempts
    // begin.
    const std::vector<int64_t> wakes = timesOf(" \r");
    ASSERT_EQ(wakes.size(), 2u);
    // Busy arrives 6 s after the first wake-up (3 + 3 s of waits, then 0.1 s into the first
    // cycle plus 0.5 s); the second attempt follows one second later.
    EXPECT_GE(wakes[1], 6000 + 500 + 1000);
    EXPECT_LT(wakes[1], 6000 + 100 + 500 + 1000 + 200);
    EXPECT_EQ(screenRow(3), "Connect.. Opening Comm Port to 1200");
}

TEST_F(Dialer, NoCarrierWithoutAConnectLineKeepsTheAttemptListening) {
    // The connect line comes 30 s after NO CARRIER and still belongs to the first answer; a single
    // dial command proves that the attempt was not given up in between.
    answers = {{{0, "NO CARRIER\r\n"}, {30000, "CONNECT 2400\r"}}};
    dial();
    EXPECT_EQ(dialCommands(), 1);
    EXPECT_EQ(screenRow(3), "Connect.. Opening Comm Port to 2400");
}

TEST_F(Dialer, SixHundredSilentCyclesEndTheAttempt) {
    // About sixteen minutes of clock time pass in this test. The step size also enters the upper
    // bound below, so the two must change together.
    stepMs = 50;
    // The empty first answer is a modem that stays silent; the second lets the next attempt
    // connect and so ends the dial.
    answers = {{}, {{0, "CONNECT 2400\r"}}};
    dial();
    EXPECT_EQ(dialCommands(), 2);
    const std::vector<int64_t> wakes = timesOf(" \r");
    ASSERT_EQ(wakes.size(), 2u);
    // 6 s of waits, 600 cycles of 0.1 s plus just over 1.5 s, then the 1 s pause.
    const int64_t listening = wakes[1] - 6000 - 1000;
    // The bounds are 960,000 and 1,050,000 ms: 600 cycles of at least 1.6 s, each allowed to
    // overrun by up to three 50 ms steps.
    EXPECT_GE(listening, 600 * 1600);
    EXPECT_LT(listening, 600 * (1600 + 3 * stepMs));
}

TEST_F(Dialer, ReDialStartsTheNextAttempt) {
    answers = {{}, {{0, "CONNECT 2400\r"}}};
    bool pressed = false;
    // At 10 s the two 3 s waits are over and the silent attempt is listening. The flag limits the
    // hook to one press; without it, later calls of the hook would press again.
    onTime = [&](int64_t elapsed) {
        if (!pressed && elapsed > 10000) {
            pressed = true;
            pressOnPanel(resources::id(ui::CallingItem::redial));
        }
    };
    dial();
    EXPECT_EQ(dialCommands(), 2);
    // The request is taken down once it has been acted on.
    EXPECT_FALSE(session::state().redialRequested);
}

// Cancel at each wait: the dial ends at its next check with "ATH0" and no carriage return,
// and nothing is dialled after it.
TEST_F(Dialer, CancelAtEachWaitHangsUpWithoutACarriageReturn) {
    struct Case {
        const char* wait;
        int64_t at;
        Answer answer;
    };
    // The wake-up goes out at about 0 s, the number at 3 s, and listening starts at 6 s. The last
    // case falls into the one-second pause: BUSY ends the attempt at about 6.6 s and the press
    // comes at 6.9 s.
    const std::vector<Case> cases = {
        {"after the wake-up", 1000, {}},
        {"after the dial command", 4500, {}},
        {"while listening", 20000, {}},
        {"between attempts", 6000 + 100 + 500 + 300, {{500, "BUSY"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        writes.clear();
        listenings = 0;
        comm.line().receiveFlushes = 0;
        answers = {c.answer};
        bool pressed = false;
        onTime = [&](int64_t elapsed) {
            // The clock moves in steps and may jump over the exact millisecond, hence "at or
            // after" together with the flag.
            if (!pressed && elapsed >= c.at) {
                pressed = true;
                pressOnPanel(resources::id(ui::CallingItem::cancel));
                EXPECT_EQ(desktop.openDialogNamed("CALL"), 0);  // closed at once
            }
        };
        dial();
        EXPECT_TRUE(pressed);
        EXPECT_EQ(lastWrite(), "ATH0");
        // This holds even for the press at 1 s, before the number is sent at 3 s: the dial command
        // still goes out, and the cancel takes effect at a later check.
        EXPECT_EQ(dialCommands(), 1);
        EXPECT_EQ(timesOf("ATH0").size(), 1u);
        // The limit of 8.6 s adds up both 3 s waits, one listening cycle and the pause, so it
        // holds wherever the press falls.
        EXPECT_LT(writes.back().at - c.at, 6000 + 1600 + 1000);
        EXPECT_FALSE(session::state().dialRequested);
    }
}

TEST_F(Dialer, QuitEndsACallAsCancelDoes) {
    // Quit arrives through the session flag, not through the panel, and at 8 s it finds the dialer
    // listening to a silent line.
    onTime = [&](int64_t elapsed) {
        if (elapsed > 8000) session::state().quitRequested = true;
    };
    dial();
    EXPECT_EQ(lastWrite(), "ATH0");
    EXPECT_EQ(desktop.openDialogNamed("CALL"), 0);
}

TEST_F(Dialer, PreparesTheBoardsDirectoryThePanelsAndTheCacheOfTheBoardBefore) {
    RecordingCache cache;
    // Declared after the cache, so it is destroyed first and the cache outlives its installation.
    session::ScopedInstall<hostext::HostActions> installed(&cache);
    // The panel has to be open before the dial, since its texts and its logoff button are checked
    // at the end.
    ui::openUtilityPanel();
    session::SessionState& state = session::state();
    // From here the state is that of an earlier session: a running capture, a loaded stamp table,
    // a start minute and marked files, all of which the dial must clear.
    state.boardDescription = "The Zarn board";
    state.screenCaptureActive = true;
    state.stampTableLoaded = true;
    state.sessionStartMinute = 600;
    state.markedFiles = " A.ZIP";
    configuration().baudText = "19200";
    std::string shownBoard, shownNumber;
    int speedWhileDialling = 0;
    onTime = [&](int64_t) {
        const platform::DialogId panel = desktop.openDialogNamed("CALL");
        if (panel == 0) return;
        shownBoard = desktop.control(panel, resources::id(ui::CallingItem::board))->text;
        shownNumber = desktop.control(panel, resources::id(ui::CallingItem::number))->text;
        // Only the first speed seen is kept, because the connect later sets the line to 2400 and
        // would hide the configured 19200.
        if (speedWhileDialling == 0) speedWhileDialling = comm.line().settings.speed;
    };
    answers = {{{0, "CONNECT 2400\r"}}};
    dial("555-1234", "ZARN");

    EXPECT_EQ(recordingFiles.made, (std::vector<std::string>{"C:\\ZARN\\ZARN"}));
    EXPECT_EQ(shownBoard, "ZARN The Zarn board");
    EXPECT_EQ(shownNumber, "555-1234");
    EXPECT_EQ(speedWhileDialling, 19200);
    EXPECT_EQ(cache.captureEnds, 1);
    EXPECT_EQ(cache.stampSaves, 1);
    EXPECT_FALSE(state.screenCaptureActive);
    EXPECT_FALSE(state.stampTableLoaded);
    EXPECT_EQ(state.sessionStartMinute, 0);
    EXPECT_TRUE(state.markedFiles.empty());
    const platform::DialogId utils = ui::utilityPanelHandle();
    EXPECT_EQ(desktop.control(utils, resources::id(ui::PanelItem::timeLeft))->text,
              "Time Left (Mins): ");
    EXPECT_EQ(desktop.control(utils, resources::id(ui::PanelItem::connectedAt))->text,
              "Connected At: ");
    EXPECT_FALSE(desktop.control(utils, resources::id(ui::PanelItem::logoff))->enabled);
}

// The directory is the board's name cleaned by the one rule the cache and UNZIP.BAT share:
// nothing that could lead elsewhere, no blank and no dot.
TEST_F(Dialer, MakesTheBoardDirectoryUnderTheCleanedName) {
    // Characters are dropped, not replaced: "A\..\B" becomes AB and "C:X" becomes CX. Nothing is
    // left of "..", so it falls back to DIRECT. Names that come out alike are requested again, so
    // the list below holds DIRECT and AB twice.
    for (const std::string board : {"..", "A\\..\\B", "C:X", "", "A.B", "MY BBS"}) {
        answers = {{{0, "CONNECT 2400\r"}}};
        listenings = 0;
        comm.line().receiveFlushes = 0;
        dial("555", board);
    }
    EXPECT_EQ(recordingFiles.made,
              (std::vector<std::string>{"C:\\ZARN\\DIRECT", "C:\\ZARN\\AB", "C:\\ZARN\\CX",
                                        "C:\\ZARN\\DIRECT", "C:\\ZARN\\AB", "C:\\ZARN\\MYBBS"}));
}

// The program's start-up wiring: "Dial (Call a BBS)" opens the directory and the main loop's dial
// request reaches the dialer.
TEST_F(Dialer, TheProgramInstallsTheDirectoryAndTheDialer) {
    // Constructing the object does the wiring, so it has to stay alive for the whole test although
    // nothing is called on it.
    const program::Features features;
    ui::runCommand(ui::Command::dial);
    EXPECT_NE(desktop.openDialogNamed("DIAL"), 0);
    answers = {{{0, "CONNECT 2400\r"}}};
    // The call below goes to the installed action and not through dial(), so the test sets the
    // start time itself.
    startMs = clock.millisecondOfDay();
    program::requestActions().dialBoard("555-1234", "ZARN");
    EXPECT_EQ(dialCommands(), 1);
    EXPECT_EQ(screenRow(3), "Connect.. Opening Comm Port to 2400");
}
