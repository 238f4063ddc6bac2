/*
 * Captures numbered screens from the incoming text into files and plays them back through the
 * interpreter. A check that finds no current copy only raises a request flag; startCapture then
 * answers the host and opens the file, writeCapture fills it, and endCapture closes it. The flags
 * and the item number live in the session state, shared with the main loop.
 */
#include "hostext/screen_cache.h"

#include "hostext/interpreter.h"
#include "hostext/stamp_table.h"
#include "platform/platform.h"
#include "session/block_files.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"

namespace hostext {

namespace {

constexpr std::string_view sendIt = "\x04\x04";
constexpr std::string_view haveIt = "\x05\x05";

}  // namespace

// The capture outgrew any screen: the file goes, and so does the stamp stored for it.
void ScreenCache::dropIncompleteCapture(StampTable& stamps) {
    session::SessionState& state = session::state();
    state.screenCaptureActive = false;
    captureFile_.close();
    session::deleteFile(captureFile_.name());
    stamps.store(state.itemNumber, 0);
}

void ScreenCache::check(int16_t item, int32_t stamp, StampTable& stamps) {
    session::SessionState& state = session::state();
    const std::string file = cacheFileName(item);
    const int32_t stored = stamps.stored(item);
    // A stored stamp of 5 is current for a host stamp of 5 but not for 6; a stored 0 means never
    // fetched, so it fetches even if the file exists.
    const bool fetch = !session::fileExists(file) || stored == 0 || stored < stamp;
    resetParser();
    if (fetch) {
        state.screenCaptureRequested = true;
        stamps.store(item, stamp);
        return;
    }
    session::sendText(haveIt);
    replay(item);
}

void ScreenCache::startCapture() {
    session::SessionState& state = session::state();
    state.screenCaptureRequested = false;
    if (captureFile_.isOpen()) captureFile_.close();
    state.screenCaptureActive = true;
    session::sendText(sendIt);
    const std::string file = cacheFileName(state.itemNumber);
    // The check made the directory; it may have gone since (an existing one is no error).
    platform::files().makeDirectory(boardDirectory());
    session::deleteFile(file);
    captureFile_.assign(file);
    captureFile_.openForWriting();
    capturedBytes_ = 0;
}

void ScreenCache::writeCapture(std::string_view text, StampTable& stamps) {
    if (!session::state().screenCaptureActive) return;
    capturedBytes_ += text.size();
    // The size is tested before writing, so exactly 65536 bytes are still kept, and the chunk that
    // passes the limit never reaches the file.
    if (capturedBytes_ > screenCaptureLimit) {
        dropIncompleteCapture(stamps);
        return;
    }
    captureFile_.write(text);
}

void ScreenCache::endCapture() {
    session::SessionState& state = session::state();
    // Without a running capture this only resets the parser, so it may be called at any time.
    if (state.screenCaptureActive) {
        state.screenCaptureActive = false;
        captureFile_.close();
    }
    resetParser();
}

void ScreenCache::replay(int16_t item) {
    const std::string file = session::trimmedRight(cacheFileName(item));
    if (!session::fileExists(file)) {
        ui::writeLine("Problem trying to display [" + file + "]");
        return;
    }
    // Interpreting a line can lead back here through a screen check; four replays may be nested,
    // and a fifth returns without showing anything.
    if (replayDepth_ >= replayDepthLimit) return;
    ++replayDepth_;
    session::BlockTextFile cached;
    cached.assign(file);
    cached.openForReading();
    while (!cached.atEnd()) interpretChunk(cached.readLine() + "\r");
    cached.close();
    --replayDepth_;
}

}  // namespace hostext
