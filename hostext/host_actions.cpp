// The operations below are reached by their sequences already, so nothing the host sends for
// them shows on the screen; what they do arrives with the modules named at each group.
#include "hostext/host_actions.h"

#include "ui/capture_log.h"

// ---- Lands with the mail reader. ----
void toggleMailPanel() {}
void clearMailHeader() {}
void storeHeaderField(int, std::string_view) {}
void showMailHeader() {}
void clearMailArea() {}
void storeAreaField(int, std::string_view) {}
void showMessagePrompt() {}

// ---- Lands with the host menus, file list and start-transfer dialog. ----
void openStartDialog() {}
void beginHostMenu() {}
void receiveHostMenuTitle(std::string_view) {}
void addHostMenuItem(std::string_view) {}
void endHostMenu() {}
void openFileList() {}
void addFileListLine(std::string_view) {}
void sendMarkedFiles() {}

// ---- Lands with the screen and picture cache. ----
void loadStampTable() {}
void checkCachedItem(char, int16_t, int32_t) {}
void endScreenCapture() {}
void dropPicture() {}
void showPicture(int16_t) {}
void writeScreenCapture(std::string_view) {}

// ---- The capture log. ----
void writeCaptureLog(std::string_view text) {
    writeToCaptureLog(text);
}
