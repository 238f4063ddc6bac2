/*
 * Decides whether a numbered picture can be drawn from disk or must be downloaded again, and draws
 * the one loaded last. A check either requests the download or goes on to show, which loads the
 * file and registers a painter; the screen later calls back into paint.
 */
#include "hostext/picture_cache.h"

#include "hostext/interpreter.h"
#include "hostext/stamp_table.h"
#include "platform/platform.h"
#include "session/block_files.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"

namespace hostext {

void PictureCache::paint() const {
    // The painter stays registered after drop, so it must cope with having no picture.
    if (!shown_) return;
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop == nullptr) return;
    desktop->drawPicture(0, 0, shown_->width, shown_->height, shown_->pixels.data());
}

void PictureCache::check(int16_t item, int32_t stamp, StampTable& stamps) {
    session::SessionState& state = session::state();
    const std::string file = cacheFileName(item, ".BMP");
    const int32_t stored = stamps.stored(item);
    const bool fetch =
        item == alwaysFetchedPicture || !session::fileExists(file) || stored == 0 || stored < stamp;
    resetParser();
    if (fetch) {
        state.autoDownloadRequested = true;
        session::sendText("\x04\x04");
        session::deleteFile(file);
        // The new stamp is stored before the download has arrived; since the old file is deleted,
        // a failed download still leads to another fetch at the next check.
        stamps.store(item, stamp);
        return;
    }
    session::sendText("\x05\x05");
    show(item);
}

PictureCache::~PictureCache() {
    if (paintsScreen_) ui::setPicturePainter(nullptr);
}

void PictureCache::show(int16_t item) {
    const std::string file = session::trimmedRight(cacheFileName(item, ".BMP"));
    if (!session::fileExists(file)) return;
    std::optional<Picture> picture = loadBmp(file);
    if (!picture) return;
    shown_ = std::move(picture);
    ui::setPicturePainter([this] { paint(); });
    paintsScreen_ = true;
    platform::DesktopServices* desktop = platform::services().desktop;
    if (desktop != nullptr && desktop->mainWindowExists()) desktop->invalidate(nullptr, false);
}

}  // namespace hostext
