// The long actions that the main loop runs when a request flag is set: each runs to completion
// inside one pass of the loop.
#pragma once

#include <string_view>

// The host asked for a picture archive: a Zmodem receive followed by the unpacking batch file.
void runAutomaticDownload();
// Dials the number for the named board until it connects or the user cancels (program/dialer).
void dialBoard(std::string_view number, std::string_view boardName);
// The protocol the user chose in the protocol-choice dialog, in the direction chosen there.
void runChosenTransfer();
// Starts capturing the host's screen into the board's screen cache.
void startScreenCapture();
