/*
 * Turns a source tree into SourceFile records with one line-by-line scan, then checks those
 * records in memory. readTree has to run first; the three checks take its result and open no files
 * themselves. Layers and modules are worked out from path text alone, so an include takes part
 * only when it is written from the root, as "ui/screen.h" is. Findings come back as printable
 * lines, and an empty vector means that the rule holds. Since readTree sorts by path, the same
 * tree gives the same findings in the same order.
 */
#include "include_graph.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>

namespace layers {

namespace {

// From the bottom up; each folder may include its own and those before it.
const std::vector<std::vector<std::string>> layerFolders = {
    {"platform/", "resources/"},  // interfaces and the resources they describe
    {"session/"},                 // session records and helpers
    {"protocols/"},               // the transfer engine
    {"ui/"},                      // the terminal window and dialogs
    {"hostext/"},                 // the interpreter and host aids
    {"program/"},                 // start-up, main loop, requests, wiring
};

// A text shorter than the prefix compares as different; nothing is thrown.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isImplementation(const std::string& path) {
    return startsWith(path, "platform/desktop/") || startsWith(path, "platform/scripted/");
}

std::string moduleOf(const std::string& path) {
    return path.substr(0, path.rfind('.'));
}

}  // namespace

// The answer is the index in layerFolders, so a greater number is a higher layer: "session/a.h"
// gives 1 and "ui/screen.h" gives 3. The slash that ends each folder keeps a name like "uikit/"
// from passing for "ui/".
int layerOf(const std::string& path) {
    for (std::size_t layer = 0; layer < layerFolders.size(); ++layer) {
        for (const std::string& folder : layerFolders[layer]) {
            if (startsWith(path, folder)) return static_cast<int>(layer);
        }
    }
    return -1;
}

std::vector<SourceFile> readTree(const std::filesystem::path& root) {
    // The re delimiter is needed because the pattern itself contains )", which would end a plain
    // raw string. Matching is by line without preprocessing, so an include under an inactive #if
    // counts too.
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    static const std::regex angled(R"re(^\s*#\s*include\s*<([^>]+)>)re");
    std::vector<SourceFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp" && extension != ".c") continue;
        SourceFile file;
        file.path = std::filesystem::relative(entry.path(), root).generic_string();
        // "build" has no slash, so a directory such as "build-debug/" is left out as well. Both
        // prefixes apply at the root only.
        if (startsWith(file.path, "build") || startsWith(file.path, ".")) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (std::regex_search(line, match, quoted)) file.includes.push_back(match[1]);
            if (std::regex_search(line, match, angled)) file.systemIncludes.push_back(match[1]);
            file.text += line + '\n';
        }
        files.push_back(std::move(file));
    }
    // The directory iterator promises no order, and the tests compare whole lists.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

std::vector<std::string> upwardIncludes(const std::vector<SourceFile>& files) {
    std::vector<std::string> found;
    for (const SourceFile& file : files) {
        const int own = layerOf(file.path);
        // From here own is at least 0, so a header outside the layers (-1) can never count as
        // above it.
        if (own < 0) continue;
        for (const std::string& header : file.includes) {
            const int included = layerOf(header);
            // Only the front doors build a platform: nothing in the layers names one.
            const bool platformImplementation =
                isImplementation(header) && !isImplementation(file.path);
            // Rank alone would let an implementation through, as platform/ is layer 0: for
            // ui/screen.h including platform/desktop/qt/window.h, 0 > 3 is false, yet the second
            // condition reports it.
            if (included > own || platformImplementation) {
                found.push_back(
                    file.path + " includes " + header +
                    (platformImplementation ? ", a platform implementation" : ", a layer above"));
            }
        }
    }
    return found;
}

std::vector<std::string> systemHeadersInLogic(const std::vector<SourceFile>& files) {
    static const std::regex system(
        R"(^(Q[A-Za-z]*|unistd\.h|fcntl\.h|termios\.h|poll\.h|dirent\.h|signal\.h|sys/.*|netinet/.*|arpa/.*|netdb\.h)$)");
    std::vector<std::string> found;
    for (const SourceFile& file : files) {
        // All of platform/ may use system headers, as may files outside the layers.
        if (layerOf(file.path) < 0 || startsWith(file.path, "platform/")) continue;
        for (const std::string& header : file.systemIncludes) {
            if (std::regex_match(header, system))
                found.push_back(file.path + " includes <" + header + ">");
        }
    }
    return found;
}

std::vector<std::string> includeCircles(const std::vector<SourceFile>& files) {
    std::map<std::string, std::set<std::string>> edges;
    std::set<std::string> modules;
    for (const SourceFile& file : files) modules.insert(moduleOf(file.path));
    for (const SourceFile& file : files) {
        const std::string from = moduleOf(file.path);
        for (const std::string& header : file.includes) {
            const std::string to = moduleOf(header);
            // Drops a source including its own header, which would be a circle of one, and headers
            // that are no module of this tree.
            if (to != from && modules.count(to) != 0) edges[from].insert(to);
        }
    }
    // Depth-first search; a module met again while still on the path closes a circle.
    std::vector<std::string> circles;
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& module) {
        state[module] = 1;
        path.push_back(module);
        // edges[module] adds an empty set for a module without includes. The reference stays valid
        // while deeper visits add entries, because std::map does not move its elements.
        for (const std::string& next : edges[module]) {
            if (state[next] == 1) {
                std::string circle;
                // State 1 means that next is on the path, so find succeeds. With the path x, y and
                // next x, the text becomes "x -> y -> x".
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
                    circle += *it + " -> ";
                }
                circles.push_back(circle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[module] = 2;
    };
    // Starting from each unseen module reaches parts of the graph that nothing else includes; the
    // set's order fixes which name a circle begins with.
    for (const std::string& module : modules) {
        if (state[module] == 0) visit(module);
    }
    return circles;
}

}  // namespace layers
