// The includes of a source tree, read from its files, and the two rules its folders keep:
// a file includes nothing from a layer above its own, and modules include no circle.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

// Layer of a file by its place in the tree; -1 for the program's front doors (app/, tools/,
// tests/, bench/), which may include any layer.
int layerOf(const std::string& relativePath);

struct SourceFile {
    std::string path;                   // relative to the root, with '/'
    std::vector<std::string> includes;  // the quoted includes, as written
    std::vector<std::string> systemIncludes;
    std::string text;  // the whole file
};

std::vector<SourceFile> readTree(const std::filesystem::path& root);
// "a.cpp includes b.h, a layer above" lines.
std::vector<std::string> upwardIncludes(const std::vector<SourceFile>& files);
// Logic files that include the window system's or the operating system's headers.
std::vector<std::string> systemHeadersInLogic(const std::vector<SourceFile>& files);
// Each circle of modules (a module is a header with its source) as "a -> b -> a".
std::vector<std::string> includeCircles(const std::vector<SourceFile>& files);

}  // namespace layers
