// The protocol-choice dialog "TRANSFER" of "Download Files" and "Upload Files" (and of the
// host's requests to download or upload).
#pragma once

namespace ui {

// Opens the modeless dialog; its OK puts the chosen list position into the session's
// protocolChoice (-1 with nothing selected, as after Cancel), which the main loop serves.
void openProtocolChoice(bool upload);

}  // namespace ui
