/*
 * Keeps the host's stamps in memory and moves them to and from a small file in the board's
 * directory, and builds the paths that the screen and picture caches use. The paths follow the
 * board name in the session state at the moment of the call, while the table remembers the file it
 * was loaded from. Stamps changed by store reach the disk only through save.
 */
#include "hostext/stamp_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "session/block_files.h"
#include "session/board_directory.h"
#include "session/session_state.h"
#include "session/text_helpers.h"

namespace hostext {

namespace {

void encode(const int32_t (&stamps)[stampTableItems], uint8_t* bytes) {
    for (int i = 0; i < stampTableItems; ++i) {
        // The lowest byte goes first: a stamp of 258 is written as 2, 1, 0, 0. The unsigned copy
        // keeps the shifts well defined for negative stamps.
        const auto v = static_cast<uint32_t>(stamps[i]);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

void decode(const uint8_t* bytes, int32_t (&stamps)[stampTableItems]) {
    for (int i = 0; i < stampTableItems; ++i) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b) v |= uint32_t{bytes[i * 4 + b]} << (8 * b);
        stamps[i] = static_cast<int32_t>(v);
    }
}

}  // namespace

std::string cacheBoardName() {
    return session::boardDirectoryName(session::state().boardName.str());
}

std::string boardDirectory() {
    // No separator is added here, so the program directory has to end with its own backslash.
    return session::trimmedRight(session::state().programDirectory.str()) + cacheBoardName();
}

std::string cacheFileName(int item, std::string_view suffix) {
    return boardDirectory() + "\\" + session::numberToText(item) + std::string(suffix);
}

std::string stampFileName() {
    return boardDirectory() + "\\" + cacheBoardName();
}

void StampTable::ensureFile() {
    const std::string stampFile = stampFileName();
    if (session::fileExists(stampFile)) return;
    platform::files().makeDirectory(boardDirectory());  // an existing one is no error
    const int16_t handle = session::createFile(stampFile);
    if (handle >= 0) session::closeFile(handle);
    std::fill(std::begin(stamps_), std::end(stamps_), 0);
}

void StampTable::load() {
    session::SessionState& state = session::state();
    state.stampTableLoaded = true;
    loadedFile_ = stampFileName();
    const int16_t handle = session::fileExists(loadedFile_)
                               ? session::openFile(loadedFile_, session::FileMode::Read)
                               : int16_t{-1};
    if (handle < 0) {
        ensureFile();
        return;
    }
    // A short file gives zeros for the items it lacks; bytes past the 4000th are not read.
    uint8_t bytes[stampFileSize] = {};
    int32_t have = 0;
    // A read may return less than was asked for, so reading goes on until 4000 bytes are there or
    // a read yields nothing.
    while (have < stampFileSize) {
        const int32_t got = session::readBlock(handle, bytes + have, stampFileSize - have);
        if (got <= 0) break;
        have += got;
    }
    session::closeFile(handle);
    decode(bytes, stamps_);
}

void StampTable::save() const {
    // The remembered path is used, not stampFileName(), because another board may have been chosen
    // since; its stamps must not land in that board's file.
    if (!session::state().stampTableLoaded || loadedFile_.empty()) return;
    uint8_t bytes[stampFileSize];
    encode(stamps_, bytes);
    int16_t handle = session::openFile(loadedFile_, session::FileMode::ReadWrite);
    if (handle < 0) {
        // The directory went away during the session: make it again rather than lose the table.
        const std::size_t slash = loadedFile_.rfind('\\');
        // "C:\ZARN\MYBBS\MYBBS" is cut at the last backslash to the directory "C:\ZARN\MYBBS".
        if (slash != std::string::npos)
            platform::files().makeDirectory(loadedFile_.substr(0, slash));
        handle = session::createFile(loadedFile_);
    }
    // A handle of -1 gives the file operations' error line here.
    session::writeBlock(handle, bytes, stampFileSize);
    if (handle >= 0) session::closeFile(handle);
}

bool stampIndexed(int item) {
    // Items count from 1 and slots from 0, so item 1000 uses slot 999; stored and store rely on
    // this test to stay inside the array.
    return item >= 1 && item <= stampTableItems;
}

}  // namespace hostext
