#include "session/shutdown_steps.h"

#include "ui/capture_log.h"

// The screen and picture cache keeps the stamp table; until it exists there is none to write.
void saveBoardStampTable() {}

void closeCaptureLogAtShutdown() {
    closeCaptureLog();
}
