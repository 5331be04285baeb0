// The logon dialog on a desktop: OK waits for a user id, both fields take 8 characters, the top
// line names the gateway (eight characters, however the name is stored), Cancel is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lanclient/lan_dialog.h"
#include "engine/lanclient/lanclient.h"
#include "win16/desktop.h"
#include "win16/windows.h"

namespace {

int g_result = -1;
int dialog_main(HINSTANCE hinst, HINSTANCE, LPSTR, int) {
    g_result = lan_userid_dialog(hinst, 0);
    return 0;
}
DESKTOP_PROGRAM("LOGONDLG", dialog_main);

class LogonDialog : public ::testing::Test {
protected:
    HWND dlg = 0;
    void SetUp() override {
        DesktopConfig c;
        c.virtual_clock = true;
        c.windows_dir = ::testing::TempDir();
        ASSERT_TRUE(desktop_open(c));
        g_result = -1;
        lan = LAN_STATE();
        memset(&lan_lscb, 0, sizeof lan_lscb);
        memcpy(lan_lscb.cfg.userid, "OLDUSER", 8);
        // A name of eight characters with no end of its own right behind it.
        memcpy(lan.display_name, "GATEWAY8", 8);
        lan.display_name[8] = 'X';
        ASSERT_GE(WinExec("LOGONDLG", SW_SHOW), 32u);
        ASSERT_TRUE(desktop_run_until([&] { return (dlg = desktop_top_dialog()) != 0; }, 1000));
    }
    void TearDown() override { desktop_close(); }
    ControlState state(int id) {
        ControlState s{};
        desktop_control_state(GetDlgItem(dlg, id), &s);
        return s;
    }
};

TEST_F(LogonDialog, OkWaitsForAUserIdAndStoresBothFields) {
    EXPECT_EQ(state(201).text, "Attempting connection with: GATEWAY8");
    EXPECT_FALSE(state(IDOK).enabled);
    EXPECT_EQ(state(202).limit, 8);
    EXPECT_EQ(state(203).limit, 8);
    EXPECT_EQ(lan_lscb.cfg.userid[0], 0) << "the old user id is cleared";
    desktop_type(GetDlgItem(dlg, 202), "NEWUSER123");
    desktop_type(GetDlgItem(dlg, 203), "SECRET");
    desktop_run();
    EXPECT_TRUE(state(IDOK).enabled);
    desktop_click(GetDlgItem(dlg, IDOK));
    ASSERT_TRUE(desktop_run_until([] { return g_result != -1; }, 1000));
    EXPECT_EQ(g_result, 0);
    EXPECT_STREQ(lan_lscb.cfg.userid, "NEWUSER1");
    EXPECT_STREQ(lan_lscb.cfg.password, "SECRET");
    EXPECT_EQ(lan.logon_attempts, 1);
}

TEST_F(LogonDialog, CancelIsReported) {
    desktop_click(GetDlgItem(dlg, IDCANCEL));
    ASSERT_TRUE(desktop_run_until([] { return g_result != -1; }, 1000));
    EXPECT_EQ(g_result, 1);
    EXPECT_EQ(lan.dialog_cancelled, 1);
}

// The keys a user logs on with: Tab from field to field and on to the buttons (OK skipped while
// greyed), the mnemonic of a label to its field, Enter for OK once a user id is typed.
TEST_F(LogonDialog, TabOrderMnemonicsAndEnterAsAUserGoesThroughIt) {
    auto focus = [] { return GetDlgCtrlID(GetFocus()); };
    auto key = [&](WORD vk) {
        desktop_key(GetFocus(), vk);
        desktop_run();
    };
    EXPECT_EQ(focus(), 202);
    std::vector<int> order;
    for (int i = 0; i < 4; i++) {
        key(VK_TAB);
        order.push_back(focus());
    }
    EXPECT_EQ(order, (std::vector<int>{203, IDCANCEL, 202, 203})) << "OK is greyed";
    // Alt+U: the "Enter &UserId:" label gives its field the focus.
    desktop_run_on(GetFocus(), [] { PostMessage(GetFocus(), WM_SYSCHAR, 'u', 1 << 29); });
    desktop_run();
    EXPECT_EQ(focus(), 202);
    desktop_type(GetDlgItem(dlg, 202), "ME");
    desktop_run();
    key(VK_TAB);
    key(VK_TAB);
    EXPECT_EQ(focus(), IDOK) << "enabled now, OK takes its turn";
    key(VK_RETURN);
    ASSERT_TRUE(desktop_run_until([] { return g_result != -1; }, 1000));
    EXPECT_EQ(g_result, 0);
    EXPECT_STREQ(lan_lscb.cfg.userid, "ME");
}

}  // namespace
