#include "session/shutdown_steps.h"

// The screen and picture cache keeps the stamp table; until it exists there is none to write.
void saveBoardStampTable() {}

// The capture log belongs to the log command; until it exists no log can be open.
void closeCaptureLogAtShutdown() {}
