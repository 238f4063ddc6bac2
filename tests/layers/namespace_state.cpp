#include "namespace_state.h"

#include <cctype>
#include <regex>

namespace layers {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The code alone: comments and preprocessor lines go, strings and characters become empty
// literals, so that no brace or semicolon in them is counted.
std::string codeOf(const std::string& text) {
    std::string code;
    code.reserve(text.size());
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (lineStart && c == '#') {
            // To the end of the line, and of each line it continues on.
            while (i < text.size() && text[i] != '\n') {
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
            continue;
        }
        if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' &&
            (i == 0 || !isIdentifierChar(text[i - 1]))) {
            const std::size_t open = text.find('(', i + 2);
            if (open != std::string::npos) {
                const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = text.find(closing, open);
                i = end == std::string::npos ? text.size() : end + closing.size();
                code += "\"\"";
                continue;
            }
        }
        if (c == '"' || (c == '\'' &&
                         !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])) != 0))) {
            // A quote after a digit is a digit separator (1'000), not a character.
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            i = j + 1;
            code += c;
            code += c;
            continue;
        }
        if (c == '\n') {
            lineStart = true;
        } else if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            lineStart = false;
        }
        code += c;
        ++i;
    }
    return code;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string firstWord(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && isIdentifierChar(text[end])) ++end;
    return text.substr(0, end);
}

// Without the template arguments (nested <...>), which may hold their own const and '*'.
std::string withoutTemplateArguments(const std::string& text) {
    std::string out;
    int depth = 0;
    for (const char c : text) {
        if (c == '<') {
            ++depth;
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

// The variable a namespace-scope statement declares, or "" when it declares none or a
// constant.
std::string variableOf(const std::string& statement) {
    static const std::regex notVariables(
        R"(^(using|typedef|class|struct|union|enum|namespace|friend|static_assert|extern|template|concept)$)");
    static const std::regex constant(R"(\b(constexpr|consteval)\b)");
    std::string text = trimmed(withoutTemplateArguments(statement));
    static const std::regex typeWithObject(R"(^(class|struct|union|enum)\b.*\{\}\s*\w)");
    if (std::regex_search(text, typeWithObject)) {
        // "struct { ... } name": the object's type is the one just defined.
        text = "T " + text.substr(text.rfind('}') + 1);
    }
    if (text.empty() || std::regex_match(firstWord(text), notVariables)) return "";
    if (std::regex_search(text, constant)) return "";
    // The declarator: up to its initializer.
    std::string declaration = text.substr(0, text.find_first_of("={"));
    if (declaration.find('(') != std::string::npos) return "";  // a function
    declaration = declaration.substr(0, declaration.find(','));
    declaration = trimmed(declaration.substr(0, declaration.find('[')));
    // Its words and the '*' between them; the last word is the name.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < declaration.size();) {
        if (isIdentifierChar(declaration[i])) {
            std::size_t end = i;
            while (end < declaration.size() && isIdentifierChar(declaration[end])) ++end;
            words.push_back(declaration.substr(i, end - i));
            i = end;
        } else {
            if (declaration[i] == '*') words.emplace_back("*");
            ++i;
        }
    }
    if (words.size() < 2 || !isIdentifierChar(words.back()[0])) return "";
    const std::string name = words.back();
    words.pop_back();
    // const with no '*' after it makes the object itself constant ("const T", "T* const").
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (*word == "*") break;
        if (*word == "const") return "";
    }
    return name;
}

bool isLogicFile(const std::string& path) {
    if (layerOf(path) < 0) return false;
    return !startsWith(path, "platform/desktop/") && !startsWith(path, "platform/scripted/");
}

}  // namespace

std::vector<std::string> namespaceVariables(const std::string& text) {
    const std::string code = codeOf(text);
    std::vector<std::string> found;
    std::vector<bool> scopes;  // the open braces: true for a namespace's
    std::string statement;     // the namespace-scope statement read so far
    int innerDepth = 0;        // braces open inside a function, type or initializer
    std::string innerPrefix;   // the statement as it stood when that block opened
    for (const char c : code) {
        if (innerDepth > 0) {
            if (c == '{') ++innerDepth;
            if (c == '}' && --innerDepth == 0) {
                // A function's body ends its definition; a type's or an initializer's ends
                // with the statement's semicolon.
                const std::string prefix = innerPrefix.substr(0, innerPrefix.find('='));
                if (prefix.find('(') != std::string::npos) {
                    statement.clear();
                } else {
                    statement += "{}";
                }
            }
            continue;
        }
        if (c == '{') {
            const std::string prefix = trimmed(statement);
            if (std::regex_search(prefix,
                                  std::regex(R"(^(inline\s+)?namespace\b|^extern\s*""$)"))) {
                scopes.push_back(true);
                statement.clear();
            } else {
                innerDepth = 1;
                innerPrefix = prefix;
            }
        } else if (c == '}') {
            if (!scopes.empty()) scopes.pop_back();
            statement.clear();
        } else if (c == ';') {
            if (const std::string name = variableOf(statement); !name.empty()) {
                found.push_back(name);
            }
            statement.clear();
        } else {
            statement += c;
        }
    }
    return found;
}

std::vector<std::string> mutableNamespaceState(const std::vector<SourceFile>& files) {
    std::vector<std::string> found;
    for (const SourceFile& file : files) {
        if (!isLogicFile(file.path)) continue;
        for (const std::string& name : namespaceVariables(file.text)) {
            found.push_back(file.path + ": " + name);
        }
    }
    return found;
}

}  // namespace layers
