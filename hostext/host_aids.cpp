/*
 * Hands the interpreter's host actions on to the objects or free functions that do the work; the
 * one decision taken here is which cache a check goes to. Both caches are lent the same stamp
 * table, as an argument of the calls that need it, so screens and pictures share one set of
 * stamps. The start dialog, the marked files and the capture log go to free functions and touch
 * none of the members.
 */
#include "hostext/host_aids.h"

#include "hostext/file_list.h"
#include "hostext/host_menus.h"
#include "hostext/mail_reader.h"
#include "hostext/picture_cache.h"
#include "hostext/screen_cache.h"
#include "hostext/stamp_table.h"
#include "ui/capture_log.h"

namespace hostext {

void HostAids::toggleMailPanel() {
    mail_.togglePanel();
}
void HostAids::clearMailHeader() {
    mail_.clearHeader();
}
void HostAids::storeHeaderField(int index, std::string_view text) {
    mail_.storeHeaderField(index, text);
}
void HostAids::showMailHeader() {
    mail_.showHeader();
}
void HostAids::clearMailArea() {
    mail_.clearArea();
}
void HostAids::storeAreaField(int index, std::string_view text) {
    mail_.storeAreaField(index, text);
}
void HostAids::showMessagePrompt() {
    mail_.showMessagePrompt();
}

void HostAids::openStartDialog() {
    // The qualifier is needed: inside the class the bare name finds this method, which would then
    // call itself without end.
    hostext::openStartDialog();
}
void HostAids::beginHostMenu() {
    menus_.begin();
}
void HostAids::receiveHostMenuTitle(std::string_view title) {
    menus_.receiveTitle(title);
}
void HostAids::addHostMenuItem(std::string_view item) {
    menus_.addItem(item);
}
void HostAids::endHostMenu() {
    menus_.end();
}
void HostAids::removeHostMenu() {
    menus_.remove();
}
void HostAids::openFileList() {
    fileList_.open();
}
void HostAids::addFileListLine(std::string_view line) {
    fileList_.addLine(line);
}
void HostAids::sendMarkedFiles() {
    hostext::sendMarkedFiles();
}

void HostAids::loadStampTable() {
    stamps_.load();
}
void HostAids::checkCachedItem(char kind, int16_t itemNumber, int32_t stamp) {
    stamps_.ensureFile();
    // Whatever is not 'G' counts as a screen; the interpreter passes only '6' and 'G'.
    if (kind == 'G') {
        pictures_.check(itemNumber, stamp, stamps_);
    } else {
        screens_.check(itemNumber, stamp, stamps_);
    }
}
void HostAids::endScreenCapture() {
    screens_.endCapture();
}
void HostAids::dropPicture() {
    pictures_.drop();
}
void HostAids::writeCaptureLog(std::string_view text) {
    ui::writeToCaptureLog(text);
}

void HostAids::showPicture(int16_t itemNumber) {
    pictures_.show(itemNumber);
}
void HostAids::writeScreenCapture(std::string_view text) {
    screens_.writeCapture(text, stamps_);
}
void HostAids::saveStampTable() {
    stamps_.save();
}

}  // namespace hostext
