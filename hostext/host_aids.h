// The host aids as one: the implementation of the interpreter's host actions (mail reader,
// host menus, file list, start dialog, screen and picture cache) that the program installs at
// start-up. Each aid's state lives in the object, so that fresh host aids start from nothing.
#pragma once

#include "hostext/file_list.h"
#include "hostext/host_actions.h"
#include "hostext/host_menus.h"
#include "hostext/mail_reader.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "hostext/stamp_table.h"

namespace hostext {

class HostAids : public HostActions {
  public:
    void toggleMailPanel() override;
    void clearMailHeader() override;
    void storeHeaderField(int index, std::string_view text) override;
    void showMailHeader() override;
    void clearMailArea() override;
    void storeAreaField(int index, std::string_view text) override;
    void showMessagePrompt() override;

    void openStartDialog() override;
    void beginHostMenu() override;
    void receiveHostMenuTitle(std::string_view title) override;
    void addHostMenuItem(std::string_view item) override;
    void endHostMenu() override;
    void removeHostMenu() override;
    void openFileList() override;
    void addFileListLine(std::string_view line) override;
    void sendMarkedFiles() override;

    void loadStampTable() override;
    // Makes sure of the board directory and stamp file, then decides on the screen ('6') or
    // picture ('G').
    void checkCachedItem(char kind, int16_t itemNumber, int32_t stamp) override;
    void endScreenCapture() override;
    void dropPicture() override;
    void showPicture(int16_t itemNumber) override;
    void writeScreenCapture(std::string_view text) override;
    void saveStampTable() override;
    // Every chunk goes to the capture log, which keeps it while the log is open.
    void writeCaptureLog(std::string_view text) override;

    HostMenus& menus() { return menus_; }
    FileListPanel& fileList() { return fileList_; }
    MailReader& mail() { return mail_; }
    ScreenCache& screens() { return screens_; }
    PictureCache& pictures() { return pictures_; }
    StampTable& stamps() { return stamps_; }

  private:
    HostMenus menus_;
    FileListPanel fileList_;
    MailReader mail_;
    ScreenCache screens_;
    PictureCache pictures_;
    StampTable stamps_;
};

}  // namespace hostext
