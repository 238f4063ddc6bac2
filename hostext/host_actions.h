// What the host's extension sequences make the terminal do beyond the screen, the line and the
// utility panel: the interpreter recognises the sequences and collects their fields, and
// calls these operations with what it collected.
#pragma once

#include <cstdint>
#include <string_view>

// Mail reader.
void toggleMailPanel();                                   // ESC @ A
void clearMailHeader();                                   // ESC @ B
void storeHeaderField(int index, std::string_view text);  // field 1.. of ESC @ B
void showMailHeader();                                    // the ETX after the header fields
void clearMailArea();                                     // ESC @ E, and at start-up
void storeAreaField(int index, std::string_view text);    // field 1..3 of ESC @ E
void showMessagePrompt();                                 // ESC @ e

// Host menus, file lists and the start-transfer dialog.
void openStartDialog();                             // ESC @ DC4
void beginHostMenu();                               // ESC @ M
void receiveHostMenuTitle(std::string_view title);  // the text before the menu's first STX
void addHostMenuItem(std::string_view itemText);    // key character followed by the label
void endHostMenu();                                 // after the last item (ETX, EOT)
void openFileList();                                // ESC @ 8
void addFileListLine(std::string_view line);        // each STX-ended line after ESC @ 8
void sendMarkedFiles();                             // ESC @ 9

// Screen and picture cache. kind is '6' for a screen, 'G' for a picture.
void loadStampTable();                                               // ESC @ 5
void checkCachedItem(char kind, int16_t itemNumber, int32_t stamp);  // after both fields
void endScreenCapture();                                             // ESC @ 7
void dropPicture();                                                  // ESC @ H
// Shows cached picture itemNumber of the board (after an automatic download has unpacked it).
void showPicture(int16_t itemNumber);
void writeScreenCapture(std::string_view text);  // each chunk while a capture runs

// Capture log.
void writeCaptureLog(std::string_view text);  // each chunk, when the log is open
