// How calls end: the dialer giving up after the setup's limit of attempts with the modem's
// reason on its panel, the modem's NO CARRIER during a call, and the user's Hang Up.
#include "program/call_end.h"

#include <optional>
#include <string>
#include <vector>

#include "dialer_fixture.h"
#include "hostext/host_aids.h"
#include "session/call_history.h"
#include "session/installed.h"
#include "ui/calling_panel.h"
#include "ui/dialogs.h"

namespace {

class CallEnd : public Dialer {
  protected:
    void SetUp() override {
        Dialer::SetUp();
        hostAidsInstalled.emplace(&hostAids);
        ui::openUtilityPanel();
    }

    hostext::HostAids hostAids;
    std::optional<session::ScopedInstall<hostext::HostActions>> hostAidsInstalled;

    std::string panelText(ui::PanelItem item) {
        return desktop.control(ui::utilityPanelHandle(), resources::id(item))->text;
    }

    // A call that is up, with what the host left on the panel and the menu bar.
    void connectWithHostTraces() {
        answers = {{{0, "CONNECT 2400\r"}}};
        dial();
        ASSERT_TRUE(session::state().callConnected);
        session::state().sessionStartMinute = 600;
        ui::setPanelItemText(ui::PanelItem::timeLeft, "Time Left (Mins): 42");
        ui::setPanelItemText(ui::PanelItem::connectedAt, "Connected At: 10:00");
        ui::setPanelItemEnabled(ui::PanelItem::logoff, true);
        hostAids.menus().begin();
        hostAids.menus().receiveTitle("Main Menu");
        hostAids.menus().end();
        ASSERT_NE(hostAids.menus().popup(), 0);
    }

    void expectIdle() {
        EXPECT_FALSE(session::state().callConnected);
        EXPECT_EQ(session::state().sessionStartMinute, 0);
        EXPECT_EQ(panelText(ui::PanelItem::timeLeft), "Time Left (Mins): ");
        EXPECT_EQ(panelText(ui::PanelItem::connectedAt), "Connected At: ");
        EXPECT_FALSE(
            desktop.control(ui::utilityPanelHandle(), resources::id(ui::PanelItem::logoff))
                ->enabled);
        EXPECT_EQ(hostAids.menus().popup(), 0);
        for (const auto& popup : desktop.menuBar()) EXPECT_NE(popup.title, "Ma&in Menu");
    }
};

TEST_F(CallEnd, TheDialerGivesUpAfterTheLimitAndTheMissedAttemptsSayWhy) {
    session::setDialAttemptLimit(2);
    answers = {{{0, "\r\nconnection refused\r\n\r\nBUSY\r\n"}}, {{0, "NO CARRIER\r\nBUSY"}}};
    std::vector<std::string> results;
    onTime = [&](int64_t) {
        const platform::DialogId panel = desktop.openDialogNamed("CALL");
        if (panel == 0) return;
        const std::string shown =
            desktop.control(panel, resources::id(ui::CallingItem::result))->text;
        if (!shown.empty() && (results.empty() || results.back() != shown)) {
            results.push_back(shown);
        }
    };
    dial();
    EXPECT_EQ(dialCommands(), 2);
    EXPECT_EQ(results,
              (std::vector<std::string>{"BUSY (connection refused)", "BUSY (NO CARRIER)"}));
    EXPECT_FALSE(session::state().callConnected);
    EXPECT_EQ(desktop.openDialogNamed("CALL"), 0);
    EXPECT_EQ(timesOf("ATH0").size(), 1u);
    EXPECT_EQ(screenRow(1), "No connection to ZARN after 2 attempts: BUSY (NO CARRIER)");
}

// A host that answered and refused the call (the built-in modem's reason, then NO CARRIER):
// the call ends there, without dialling again, and the terminal says why.
TEST_F(CallEnd, ARefusedCallEndsAtOnceAndSaysWhy) {
    answers = {{{0, "\r\nrlogin: Permission denied.\r\n\r\nNO CARRIER\r\n"}},
               {{0, "CONNECT 2400\r"}}};
    dial();
    EXPECT_EQ(dialCommands(), 1);
    EXPECT_FALSE(session::state().callConnected);
    EXPECT_EQ(desktop.openDialogNamed("CALL"), 0);
    ASSERT_EQ(timesOf("ATH0").size(), 1u);
    EXPECT_LT(timesOf("ATH0")[0], 6000 + 2 * 1600 + 1000 + 500);  // not after 600 cycles
    EXPECT_EQ(screenRow(1),
              "No connection to ZARN after 1 attempt: NO CARRIER (rlogin: Permission denied.)");
}

TEST_F(CallEnd, NoCarrierDuringACallPutsTheSessionBackToIdle) {
    connectWithHostTraces();
    program::CallEndWatch watch;
    watch.watch("Goodbye!\r\nNO CAR");  // split over two chunks
    EXPECT_TRUE(session::state().callConnected);
    watch.watch("RIER\r\n");
    expectIdle();
}

TEST_F(CallEnd, HangUpSendsTheEscapeAndAth0ThenPutsTheSessionBackToIdle) {
    connectWithHostTraces();
    writes.clear();
    program::hangUpCall();
    std::string sent;
    for (const Write& w : writes) sent += w.bytes;
    EXPECT_EQ(sent, "+++ATH0\r");
    const std::vector<int64_t> escape = timesOf("+++"), hangUp = timesOf("ATH0\r");
    ASSERT_EQ(escape.size(), 1u);
    ASSERT_EQ(hangUp.size(), 1u);
    EXPECT_GE(hangUp[0] - escape[0], 1000);  // the guard time after the escape
    expectIdle();
}

}  // namespace
