// The entry editor "EDIT": one directory record's name, description, phone number and (masked)
// password, stored into the block by Done. The block reaches zarnphon.dat at shutdown.
#pragma once

#include <functional>
#include <string>

#include "platform/desktop_services.h"

namespace ui {

namespace entry_item {
inline constexpr int name = 1400, description = 1401, phone = 1402, done = 1403;
inline constexpr int password = 1450;
}  // namespace entry_item

// Opens an editor on record 1 .. 700; Done stores the entry and then calls stored with the
// record (the directory dialog replaces the record's list line). Each editor keeps its own
// record, so two editors open at once each store into the record they were opened on.
void openEntryEditor(int record, std::function<void(int record)> stored);

// The name rule: capitals, no trailing blanks or control characters; a name that is then empty
// or does not begin with a letter A .. Z becomes "BBS" and the record number.
std::string storedBoardName(const std::string& typed, int record);

}  // namespace ui
