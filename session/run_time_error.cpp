/*
 * Words an input/output error for the user, shows it in a message box and then leaves by throwing
 * the program stop.
 */
#include "session/run_time_error.h"

#include "platform/platform.h"
#include "session/block_files.h"
#include "session/program_stop.h"
#include "session/text_helpers.h"

namespace session {

std::string runTimeErrorText(int code, const std::string& fileName) {
    std::string reason;
    switch (code) {
        case run_time_error::diskWriteError:
            reason = "disk write error";
            break;
        case run_time_error::invalidNumericFormat:
            reason = "invalid numeric format";
            break;
        // Codes other than the two named here take their wording from the block file helpers.
        default:
            reason = fileErrorMessage(code);
            break;
    }
    return "Run-time error " + numberToText(code) + " (" + reason + ") on file [" + fileName + "]";
}

void stopWithRunTimeError(int code, const std::string& fileName) {
    platform::desktop().messageBox(runTimeErrorText(code, fileName), "ZarnCOMM",
                                   platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    // Code 0 would look like a normal end, so it leaves with exit code 1.
    throw ProgramStop{code != 0 ? code : 1, true};
}

}  // namespace session
