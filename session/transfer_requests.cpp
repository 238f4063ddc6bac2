#include "session/transfer_requests.h"

// The transfer front-end runs the automatic picture download here.
void runAutomaticDownload() {}

// The transfer front-end runs the user's chosen transfer here.
void runChosenTransfer() {}

// The screen and picture cache starts its capture here.
void startScreenCapture() {}
