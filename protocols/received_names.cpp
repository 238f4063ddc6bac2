/*
 * Sorts a DOS path by three tests in turn: the shape of its last part, the program's own files,
 * then what the host holds there.
 */
#include "protocols/received_names.h"

#include <string>

#include "platform/platform.h"
#include "session/program_files.h"

namespace protocols {

ReceivedNameUse receivedNameUse(std::string_view dosPath) {
    // A colon also ends the directory part, so "C:" leaves an empty leaf and "C:A.TXT" leaves
    // "A.TXT".
    const std::size_t separator = dosPath.find_last_of("\\:");
    const std::string_view leaf =
        separator == std::string_view::npos ? dosPath : dosPath.substr(separator + 1);
    if (leaf.empty() || leaf == "." || leaf == ".." ||
        leaf.find_first_of("*?") != std::string_view::npos) {
        return ReceivedNameUse::Unusable;
    }
    if (session::isProgramFile(dosPath)) return ReceivedNameUse::ProgramFile;
    switch (platform::files().entryKind(std::string(dosPath))) {
        case platform::EntryKind::Missing:
        case platform::EntryKind::RegularFile:
            return ReceivedNameUse::Write;
        default:
            return ReceivedNameUse::Unusable;
    }
}

}  // namespace protocols
