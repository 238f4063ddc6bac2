// The command line's link reader (app/command_line.h) on any text, as a browser may hand the
// program any link: it never crashes, and what it answers is a dial string the modem reads as a
// single target, of printable characters that cannot end or extend the modem's command line,
// answered again unchanged when read as a link itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string link(reinterpret_cast<const char*>(data), size);
    std::string fault;
    const std::string dial = app::dialStringForLink(link, &fault);
    if (dial.empty()) {
        if (fault.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    if (dial.size() > 200) std::abort();
    if (dial.rfind("telnet://", 0) != 0 && dial.rfind("ssh://", 0) != 0) std::abort();
    for (char c : dial) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') ||
                             std::string("-._:@/[]").find(c) != std::string::npos;
        if (!allowed) std::abort();
    }
    if (app::dialStringForLink(dial, nullptr) != dial) std::abort();
    return 0;
}
