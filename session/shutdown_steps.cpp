#include "session/shutdown_steps.h"

// The capture log belongs to the log command; until it exists no log can be open.
void closeCaptureLogAtShutdown() {}
