#include "hostext/screen_cache.h"

#include "hostext/interpreter.h"
#include "hostext/stamp_table.h"
#include "platform/platform.h"
#include "session/block_files.h"
#include "session/block_text_file.h"
#include "session/modem_line.h"
#include "session/session_state.h"
#include "session/text_helpers.h"
#include "ui/terminal_screen.h"

namespace hostext {

namespace {

constexpr std::string_view sendIt = "\x04\x04";
constexpr std::string_view haveIt = "\x05\x05";

session::BlockTextFile captureFile;
std::size_t capturedBytes = 0;
int replayDepth = 0;

// The capture outgrew any screen: the file goes, and so does the stamp stored for it.
void dropIncompleteCapture() {
    session::SessionState& state = session::state();
    state.screenCaptureActive = false;
    captureFile.close();
    session::deleteFile(captureFile.name());
    storeStamp(state.itemNumber, 0);
}

}  // namespace

void checkCachedScreen(int16_t item, int32_t stamp) {
    session::SessionState& state = session::state();
    const std::string file = cacheFileName(item);
    const int32_t stored = storedStamp(item);
    const bool fetch = !session::fileExists(file) || stored == 0 || stored < stamp;
    resetParser();
    if (fetch) {
        state.screenCaptureRequested = true;
        storeStamp(item, stamp);
        return;
    }
    session::sendText(haveIt);
    replayScreen(item);
}

void startScreenCapture() {
    session::SessionState& state = session::state();
    state.screenCaptureRequested = false;
    if (captureFile.isOpen()) captureFile.close();
    state.screenCaptureActive = true;
    session::sendText(sendIt);
    const std::string file = cacheFileName(state.itemNumber);
    // The check made the directory; it may have gone since (an existing one is no error).
    platform::files().makeDirectory(boardDirectory());
    session::deleteFile(file);
    captureFile.assign(file);
    captureFile.openForWriting();
    capturedBytes = 0;
}

void writeScreenCapture(std::string_view text) {
    if (!session::state().screenCaptureActive) return;
    capturedBytes += text.size();
    if (capturedBytes > screenCaptureLimit) {
        dropIncompleteCapture();
        return;
    }
    captureFile.write(text);
}

void endScreenCapture() {
    session::SessionState& state = session::state();
    if (state.screenCaptureActive) {
        state.screenCaptureActive = false;
        captureFile.close();
    }
    resetParser();
}

void resetScreenCache() {
    captureFile = session::BlockTextFile{};
    capturedBytes = 0;
    replayDepth = 0;
}

void replayScreen(int16_t item) {
    const std::string file = session::trimmedRight(cacheFileName(item));
    if (!session::fileExists(file)) {
        ui::writeLine("Problem trying to display [" + file + "]");
        return;
    }
    if (replayDepth >= replayDepthLimit) return;
    ++replayDepth;
    session::BlockTextFile cached;
    cached.assign(file);
    cached.openForReading();
    while (!cached.atEnd()) interpretChunk(cached.readLine() + "\r");
    cached.close();
    --replayDepth;
}

}  // namespace hostext
