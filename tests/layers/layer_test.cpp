/*
 * Applies the layer and state rules in two ways. Over the tree at SOURCE_ROOT a finding fails the
 * test and is printed, except that the state rules first compare their findings with a list of
 * known ones. Over small texts and trees made in /tmp, the findings must equal an exact list,
 * which shows that a rule still detects something, as one that found nothing would pass on a tidy
 * tree. Every test reads its tree anew, and the tests share only joined and constant lists, so
 * they can run in any order.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "include_graph.h"
#include "namespace_state.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

}  // namespace

TEST(Layers, NoFileIncludesALayerAboveItsOwn) {
    const auto files = layers::readTree(SOURCE_ROOT);
    // A wrong or empty SOURCE_ROOT would give no findings and let the rule pass without having
    // checked anything, so the test stops here unless a plausible number of files was read.
    ASSERT_GT(files.size(), 50u);
    const auto upward = layers::upwardIncludes(files);
    EXPECT_TRUE(upward.empty()) << joined(upward);
}

TEST(Layers, NoLogicFileIncludesTheWindowSystemOrTheOperatingSystem) {
    const auto found = layers::systemHeadersInLogic(layers::readTree(SOURCE_ROOT));
    EXPECT_TRUE(found.empty()) << joined(found);
}

TEST(Layers, NoModulesIncludeEachOtherInACircle) {
    const auto circles = layers::includeCircles(layers::readTree(SOURCE_ROOT));
    EXPECT_TRUE(circles.empty()) << joined(circles);
}

// State at namespace scope still to move into the object that owns it. A variable that is not
// here fails the test, and so does one here that has gone (take it off the list): the list
// only shrinks.
const std::vector<std::string> stateStillToMove = {};

// Compares in both directions: a finding missing from the list goes to unlisted, a list entry no
// longer found goes to gone, and either one fails the test. While the list is empty, gone stays
// empty and every finding is an error.
TEST(Layers, NoLogicFileKeepsMutableStateAtNamespaceScope) {
    auto found = layers::mutableNamespaceState(layers::readTree(SOURCE_ROOT));
    std::vector<std::string> unlisted, gone;
    for (const std::string& line : found) {
        if (std::find(stateStillToMove.begin(), stateStillToMove.end(), line) ==
            stateStillToMove.end())
            unlisted.push_back(line);
    }
    for (const std::string& line : stateStillToMove) {
        if (std::find(found.begin(), found.end(), line) == found.end()) gone.push_back(line);
    }
    EXPECT_TRUE(unlisted.empty()) << "state at namespace scope:\n" << joined(unlisted);
    EXPECT_TRUE(gone.empty()) << "moved, to take off the list:\n" << joined(gone);
}

// Statics inside functions still to move into the object that owns them: each hands one object
// to every caller, as a global would. The same rule as above: the list only shrinks.
const std::vector<std::string> localStateStillToMove = {
    "hostext/interpreter.cpp: interpreterState(): state",
    "platform/platform.cpp: installed(): services",
    "session/block_files.cpp: handleNames(): names",
    "session/block_files.cpp: lastRememberedName(): name",
    "session/block_files.cpp: openError(): error",
    "session/block_files.cpp: seekPosition(): position",
    "session/call_history.cpp: history(): h",
    "session/configuration.cpp: configuration(): config",
    "session/configuration.cpp: setupDone(): done",
    "session/modem_line.cpp: line(): modemLine",
    "session/phone_directory.cpp: phoneDirectory(): directory",
    "session/session_state.cpp: state(): state",
    "ui/capture_log.cpp: log(): captureLog",
    "ui/terminal_screen.cpp: screen(): state",
};

// Entries match as whole strings of path, function and variable. Renaming history() in
// session/call_history.cpp would therefore fail twice: the old line appears under gone and the new
// one under unlisted.
TEST(Layers, NoLogicFileKeepsMutableStateInAFunctionLocalStatic) {
    auto found = layers::mutableFunctionLocalState(layers::readTree(SOURCE_ROOT));
    std::vector<std::string> unlisted, gone;
    for (const std::string& line : found) {
        if (std::find(localStateStillToMove.begin(), localStateStillToMove.end(), line) ==
            localStateStillToMove.end())
            unlisted.push_back(line);
    }
    for (const std::string& line : localStateStillToMove) {
        if (std::find(found.begin(), found.end(), line) == found.end()) gone.push_back(line);
    }
    EXPECT_TRUE(unlisted.empty()) << "state in a function-local static:\n" << joined(unlisted);
    EXPECT_TRUE(gone.empty()) << "moved, to take off the list:\n" << joined(gone);
}

// The rules catch what they are there for, on a small tree made for it.
TEST(Layers, TheRulesFindAnUpwardIncludeAPlatformImplementationAndACircle) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string; afterwards
    // pattern holds the name of the new directory.
    std::string pattern = "/tmp/zarnlayersXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    // The ofstream is a temporary, closed at the end of its statement, so the text is on disk
    // before readTree opens the file.
    const auto write = [&](const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    // Layer 1 including layer 3 is the upward case; the include of its own header must yield
    // nothing.
    write("session/a.cpp", "#include \"session/a.h\"\n#include \"ui/screen.h\"\n");
    write("session/a.h", "#pragma once\n");
    // Serves two rules at once: the quoted include names a platform implementation, and <QWidget>
    // is a window system header in a logic file.
    write("ui/screen.h", "#include \"platform/desktop/qt/window.h\"\n#include <QWidget>\n");
    write("protocols/x.h", "#include \"protocols/y.h\"\n");
    // The way back to x stands in y.cpp, while y.h includes nothing. The circle exists only
    // because header and source count as one module, protocols/y.
    write("protocols/y.cpp", "#include \"protocols/y.h\"\n#include \"protocols/x.h\"\n");
    write("protocols/y.h", "#pragma once\n");
    // app/ belongs to no layer, so neither of these includes may appear among the findings.
    write("app/main.cpp", "#include \"program/main_loop.h\"\n#include \"platform/desktop/a.h\"\n");

    const auto files = layers::readTree(root);
    // Order matters in this comparison: the files are sorted by path, so session/a.cpp is reported
    // before ui/screen.h.
    EXPECT_EQ(layers::upwardIncludes(files),
              (std::vector<std::string>{"session/a.cpp includes ui/screen.h, a layer above",
                                        "ui/screen.h includes platform/desktop/qt/window.h, a "
                                        "platform implementation"}));
    EXPECT_EQ(layers::systemHeadersInLogic(files),
              (std::vector<std::string>{"ui/screen.h includes <QWidget>"}));
    EXPECT_EQ(layers::includeCircles(files),
              (std::vector<std::string>{"protocols/x -> protocols/y -> protocols/x"}));
    // The checks since the directory was made are all EXPECT, which do not leave the test, so a
    // failed one still gets here to clean up.
    std::filesystem::remove_all(root);
}

// The state rule on a made-up file: what it finds, and the constants, functions, types and
// locals it leaves alone.
TEST(Layers, TheStateRuleFindsMutableVariablesAtNamespaceScopeOnly) {
    // Some lines are traps. The string "a;{" would upset the counting of braces if its contents
    // were kept. title is mutable because its const covers the characters, not the pointer,
    // whereas fixed has a const after the '*'. clock is declared behind the body of its struct,
    // and calls sits inside a function, which this rule passes over.
    const std::string text = R"(#include "x.h"
#define LIMIT 3
namespace ui {
namespace {
int counter = 0;  // found
std::map<int, std::string> names;
std::function<void(int)> observer;
const char* title = "a;{";
struct Clock { int ticks; } clock;
constexpr int limit = 4;
const std::string caption = "x";
const char* const fixed = "y";
static const int table[] = {1, 2};
enum class Kind { A, B };
struct Shape { int corners = 0; };
using Names = std::vector<std::string>;
void helper(int x);
int twice(int x) { static int calls = 0; int local = x; return local * 2; }
auto square = [](int x) { return x * x; };
}  // namespace
extern int declared;
inline int headerCount = 0;
/* int commented = 0; */
}  // namespace ui
Kind current = Kind::A;
)";
    // Names come in the order of the text. square counts because a lambda held in a non-const auto
    // is a variable, and current because the global scope is treated like a namespace.
    EXPECT_EQ(layers::namespaceVariables(text),
              (std::vector<std::string>{"counter", "names", "observer", "title", "clock", "square",
                                        "headerCount", "current"}));

    std::string pattern = "/tmp/zarnstateXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    const auto write = [&](const std::string& path, const std::string& body) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << body;
    };
    // Three files with the same kind of variable, of which only the first is logic:
    // platform/desktop/ is an implementation and tools/ lies outside the layers.
    write("session/a.cpp", "namespace session { int kept = 0; }\n");
    write("platform/desktop/b.cpp", "int device = 0;\n");
    write("tools/c.cpp", "int option = 0;\n");
    EXPECT_EQ(layers::mutableNamespaceState(layers::readTree(root)),
              (std::vector<std::string>{"session/a.cpp: kept"}));
    std::filesystem::remove_all(root);
}

// The local-state rule on a made-up file: the statics it finds inside functions (lambdas and
// nested blocks too), and the constants, members, static functions and strings it leaves alone.
TEST(Layers, TheStateRuleFindsMutableStaticsInsideFunctionsOnly) {
    // helper is itself static and instances is a class member, so neither is a finding; calls
    // inside helper is. The static in the string and the one in the comment must vanish before
    // statements are read. In the constructor, the braces of rows_{1} come before those of the
    // body, so the name has to carry over to the second block for made to be found.
    const std::string text = R"(#include "x.h"
namespace ui {
int counter = 0;
static int helper(int x) { static int calls = 0; return x + calls++; }
ScreenState& screen() {
    static const std::regex pattern("a");
    static constexpr int limit = 3;
    static const char* const name = "n";
    static const char* last = "static int inString = 0;";
    // static int commented = 0;
    if (limit > 0) {
        static std::map<int, int> cache{{1, 2}};
    }
    static ScreenState state;
    return static_cast<ScreenState&>(state);
}
class Panel : public Base {
  public:
    static int instances;
    static Panel& only() { static Panel panel; return panel; }
    void paint() const;
};
void Panel::paint() const {
    auto once = [] { static bool done = false; return done; };
    static int painted[4] = {};
}
Panel::Panel() : rows_{1}, columns_(2) { static int made = 0; }
template <class T>
struct Slot {
    static T*& current() { static T* value = nullptr; return value; }
};
}  // namespace ui
)";
    // A static in a nested block or lambda is put down to the enclosing named function: done
    // appears under Panel::paint(), not once. Functions defined inside a type get its name in
    // front, as in Slot::current().
    EXPECT_EQ(layers::functionLocalStatics(text),
              (std::vector<std::string>{"helper(): calls", "screen(): last", "screen(): cache",
                                        "screen(): state", "Panel::only(): panel",
                                        "Panel::paint(): done", "Panel::paint(): painted",
                                        "Panel::Panel(): made", "Slot::current(): value"}));

    std::string pattern = "/tmp/zarnlocalsXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    const auto write = [&](const std::string& path, const std::string& body) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << body;
    };
    write("hostext/a.cpp", "State& state() { static State s; return s; }\n");
    // Two statics in one header test how narrow the exception is: slot() in Installed is exempt,
    // while log() in the same file is still reported.
    write("session/installed.h",
          "template <class I> class Installed { static I*& slot() { static I* c; return c; } };\n"
          "Log& log() { static Log l; return l; }\n");
    write("platform/desktop/b.cpp", "Port& port() { static Port p; return p; }\n");
    write("tools/c.cpp", "Options& options() { static Options o; return o; }\n");
    auto found = layers::mutableFunctionLocalState(layers::readTree(root));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"hostext/a.cpp: state(): s",
                                               "session/installed.h: log(): l"}));
    std::filesystem::remove_all(root);
}
