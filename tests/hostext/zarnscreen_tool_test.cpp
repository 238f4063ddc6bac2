// The zarnscreen tool as a script would use it: its exact output on a recorded stream.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#ifdef ZARNSCREEN_PATH

namespace {

// status stays -1 when popen fails or the shell does not exit normally, so neither can pass for
// exit status 0.
struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun runTool(const std::string& arguments) {
    ToolRun run;
    // The shell parses arguments, so a test can add a redirection such as "< /dev/null". Standard
    // error is dropped, which leaves standard output alone in out.
    const std::string command = std::string(ZARNSCREEN_PATH) + " " + arguments + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    // The loop above has read to end of file, so out is complete before pclose yields the wait
    // status.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string fixtures = FIXTURE_DIR;

TEST(ZarnscreenTool, PrintsRowsCursorAndLineExactly) {
    const ToolRun run = runTool("--rows 5 --user GUEST " + fixtures + "/banner.ans");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, readFile(fixtures + "/banner.expected"));
}

TEST(ZarnscreenTool, ReadsStandardInputWithTwentyFourRowsByDefault) {
    const ToolRun run = runTool("--password pw < " + fixtures + "/banner.ans");
    EXPECT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line;
    int rows = 0;
    // rfind with position 0 is a prefix test. The loop stops with the cursor line still in line,
    // so rows counts only the lines before it.
    while (std::getline(lines, line) && line.rfind("cursor:", 0) != 0) {
        ++rows;
    }
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(line, "cursor: 75,5");
    std::getline(lines, line);
    // No user name was given: the log-on reply is the carriage return alone.
    EXPECT_EQ(line, "line: 1b 5b 3f 47 0d");
}

TEST(ZarnscreenTool, EmptyInputGivesABlankScreenAndAnEmptyLine) {
    const ToolRun run = runTool("--rows 2 < /dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              std::string(80, ' ') + "\n" + std::string(80, ' ') + "\ncursor: 1,1\nline:\n");
}

TEST(ZarnscreenTool, RejectsBadArgumentsWithoutOutput) {
    // The shell takes the redirection away, so "--user" reaches the tool as its last argument,
    // with no value after it.
    for (const char* arguments :
         {"--rows 0", "--rows 31", "--rows x", "--bogus", "--user", "/nonexistent/stream"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = runTool(std::string(arguments) + " < /dev/null");
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace

#endif
