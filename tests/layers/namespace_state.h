// Mutable variables at namespace scope in the logic folders: state that belongs in the object
// that owns it, so that a test gets fresh state by making a fresh object.
#pragma once

#include <string>
#include <vector>

#include "include_graph.h"

namespace layers {

// The variable names declared in code at namespace scope (named or anonymous namespaces, or
// none), with their types, after comments, strings and preprocessor lines are dropped.
// Constants (constexpr, a const object, a const pointer), functions, types, aliases and
// extern declarations are not variables here. Variables made with parentheses ("T x(1);")
// read as function declarations and are not found.
std::vector<std::string> namespaceVariables(const std::string& text);

// "path: name" for each such variable in a logic file (the layers' folders, not the platform
// implementations nor the front doors).
std::vector<std::string> mutableNamespaceState(const std::vector<SourceFile>& files);

}  // namespace layers
