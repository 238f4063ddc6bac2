// One rule for the name of a board's directory beside the program's files, used by the dialer
// (which makes the directory), the screen and picture cache (which fills it) and UNZIP.BAT
// (which unpacks pictures into it): the board's name with every character that is not a
// letter, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~ left out (blanks, dots, slashes,
// colons: a name must never lead outside the program directory or carry an extension), in
// capitals and cut to 8 characters; "DIRECT" when nothing is left (a line used without
// dialing). "MY BBS" gives MYBBS, "A.B" gives AB.
#pragma once

#include <string>
#include <string_view>

namespace session {

inline constexpr const char* directBoardDirectory = "DIRECT";

std::string boardDirectoryName(std::string_view boardName);

}  // namespace session
