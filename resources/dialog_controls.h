// The identifiers of the controls that the dialogs' procedures address, one group per template
// of dialog_templates.cpp (named after it), defined here once: the templates place the controls
// under these identifiers and the procedures reach them by the same names. A group is an enum
// of its own where its controls are only ever named; the groups whose identifiers are counted
// (the setup's port buttons) or that the desktop's own buttons share (1 and 2, OK and Cancel of
// the file and question dialogs) stay numbers.
#pragma once

namespace resources {

// Converts a group held as an enum to the identifier the desktop's dialog calls take.
template <typename Control>
constexpr int id(Control control) {
    return static_cast<int>(control);
}

// SETUP
namespace setup_item {
inline constexpr int firstPort = 1011, lastPort = 1014;  // "Com 1" .. "Com 4"
inline constexpr int portButtonBase = 1010;              // button = base + port number
inline constexpr int baudRate = 1017, portBase = 1018, done = 1019, cancel = 1020;
inline constexpr int initString1 = 1023, initString2 = 1024, baudLocked = 1026;
inline constexpr int userName = 1030, dialPrefix = 1032, attempts = 1034;
inline constexpr int portNote = 1040, baudRateLabel = 1041, portBaseLabel = 1042;
}  // namespace setup_item

// TRANSFER
enum class TransferItem { list = 1100, heading = 1101, ok = 1103, cancel = 1104 };

// DIAL
enum class DirectoryItem {
    list = 1200,
    add = 1201,
    edit = 1202,
    manualDial = 1203,
    callSelected = 1204,
    cancel = 1205,
    remove = 1206,
};

// EDIT
enum class EntryItem {
    name = 1400,
    description = 1401,
    phone = 1402,
    done = 1403,
    cancel = 1404,
    password = 1450,
};

// MANUAL
enum class ManualItem { number = 1501, dial = 1, cancel = 2 };

// CALL
enum class CallingItem {
    cancel = 105,
    board = 106,
    number = 107,
    attempt = 108,
    redial = 109,
    result = 110
};

// UTILS, the utility panel.
enum class PanelItem {
    pressReturn = 101,
    pauseContinue = 102,
    pauseStop = 103,
    timeLeft = 106,
    connectedAt = 107,
    logoff = 108,
};

// INTRO
enum class IntroItem { hostVersion = 110, done = 105 };

// ABOUT
enum class AboutItem { ok = 20 };

// MAILREADER
enum class MailButton {
    next = 3100,
    previous = 3101,
    area = 3102,
    nextForum = 3103,
    quit = 3104,
    search = 3105,
    yours = 3106,
    reply = 3107,
};

// FILELIST
enum class FileListItem { list = 8000, done = 8001, markFile = 8002 };

// STARTTRANSFER
enum class StartItem { begin = 101, abort = 102, logoffAtEnd = 103 };

// FILEOPEN, and UPLOADOPEN, which adds the resume box
namespace file_open_item {
inline constexpr int nameField = 100, directoryText = 101, fileList = 102, directoryList = 103;
inline constexpr int okButton = 1, cancelButton = 2;
inline constexpr int resumeBox = 104;
}  // namespace file_open_item

// HOSTKEY, LOGONSECRET and LOGONANSWER
namespace call_question_item {
inline constexpr int hostLine = 1700, keyTypeLine = 1701, fingerprint = 1702;
inline constexpr int acceptOnce = 1703, acceptAndRemember = 1704, refuse = 2;
inline constexpr int prompt = 1710, answer = 1711, ok = 1, cancel = 2;
}  // namespace call_question_item

}  // namespace resources
