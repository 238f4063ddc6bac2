// Mutable variables at namespace scope in the logic folders, and mutable statics inside their
// functions: state that belongs in the object that owns it, so that a test gets fresh state by
// making a fresh object. A function-local static that hands out one object to every caller is
// a global under another name.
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

// "function(): name" for each static declared inside a function body (a lambda's too, at any
// depth of its blocks), after comments, strings and preprocessor lines are dropped; a function
// in a class body is "Class::function". Constants (constexpr, a const object, a const
// pointer) are left alone, and so are static members and static functions, which are no
// function's locals.
std::vector<std::string> functionLocalStatics(const std::string& text);

// "path: function(): name" for each such static in a logic file, but for the installed seams'
// slots (session/installed.h).
std::vector<std::string> mutableFunctionLocalState(const std::vector<SourceFile>& files);

}  // namespace layers
