#include "namespace_state.h"

#include <algorithm>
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

// The name a declarator (without its initializer) declares, when it has at least minimumWords
// words and the object it names is not constant; "" otherwise.
std::string mutableObjectNamed(const std::string& declaration, std::size_t minimumWords) {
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
    if (words.size() < minimumWords || !isIdentifierChar(words.back()[0])) return "";
    const std::string name = words.back();
    words.pop_back();
    // const with no '*' after it makes the object itself constant ("const T", "T* const").
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (*word == "*") break;
        if (*word == "const") return "";
    }
    return name;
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
    return mutableObjectNamed(trimmed(declaration.substr(0, declaration.find('['))), 2);
}

// The static a statement inside a function declares, or "" when it declares none or a constant.
std::string localStaticOf(const std::string& statement) {
    static const std::regex constant(R"(\b(constexpr|consteval)\b)");
    const std::string text = trimmed(withoutTemplateArguments(statement));
    if (firstWord(text) != "static" || std::regex_search(text, constant)) return "";
    // The declarator: up to its initializer, whichever form it takes.
    std::string declaration = text.substr(0, text.find_first_of("=({"));
    declaration = trimmed(declaration.substr(0, declaration.find(',')));
    // "static", a type and the name at least.
    return mutableObjectNamed(trimmed(declaration.substr(0, declaration.find('['))), 3);
}

// The name of the function whose body opens after this prefix: the (qualified) name before its
// parameters, or for a lambda the variable it initializes.
std::string functionNameOf(const std::string& prefix) {
    const std::string head = prefix.substr(0, prefix.find('('));
    std::size_t begin = head.size();
    while (begin > 0 && (isIdentifierChar(head[begin - 1]) || head[begin - 1] == ':')) --begin;
    if (begin < head.size()) return head.substr(begin);
    const std::string declared = trimmed(prefix.substr(0, prefix.find('=')));
    begin = declared.size();
    while (begin > 0 && isIdentifierChar(declared[begin - 1])) --begin;
    return declared.substr(begin);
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

std::vector<std::string> functionLocalStatics(const std::string& text) {
    static const std::regex namespaceOpening(R"(^(inline\s+)?namespace\b|^extern\s*""$)");
    static const std::regex typeOpening(R"(^(template\s+)?(class|struct|union|enum)\s+(\w+))");
    static const std::regex lambdaWithoutParameters(R"(\]\s*(mutable\s*)?$)");
    enum class Kind { Namespace, Type, Function, Other };
    struct Block {
        Kind kind;
        std::string name;  // a type's name; for a function's blocks, the function's
    };
    const std::string code = codeOf(text);
    std::vector<std::string> found;
    std::vector<Block> blocks;
    std::string statement;  // since the last brace or semicolon
    Block lastClosed{Kind::Other, ""};
    const auto inFunction = [&blocks] {
        return !blocks.empty() && blocks.back().kind == Kind::Function;
    };
    const auto note = [&](const std::string& prefix) {
        if (const std::string name = localStaticOf(prefix); !name.empty()) {
            found.push_back(blocks.back().name + "(): " + name);
        }
    };
    for (const char c : code) {
        if (c == '{') {
            const std::string prefix = trimmed(withoutTemplateArguments(statement));
            std::smatch type;
            if (inFunction()) {
                // A nested block, a lambda or an initializer: all the same function's.
                note(prefix);
                blocks.push_back(blocks.back());
            } else if (std::regex_search(prefix, namespaceOpening)) {
                blocks.push_back({Kind::Namespace, ""});
            } else if (std::regex_search(prefix, type, typeOpening)) {
                blocks.push_back({Kind::Type, type[3] == "class" ? "" : type[3].str()});
            } else if ((prefix.empty() || prefix[0] == ',') && !lastClosed.name.empty() &&
                       lastClosed.kind == Kind::Function) {
                // A constructor's body after a member initialized with braces.
                blocks.push_back(lastClosed);
            } else if (prefix.find('(') != std::string::npos ||
                       std::regex_search(prefix, lambdaWithoutParameters)) {
                std::string name = functionNameOf(prefix);
                if (!blocks.empty() && blocks.back().kind == Kind::Type &&
                    name.find(':') == std::string::npos) {
                    name = blocks.back().name + "::" + name;
                }
                blocks.push_back({Kind::Function, name});
            } else {
                blocks.push_back({Kind::Other, ""});
            }
            statement.clear();
        } else if (c == '}') {
            if (!blocks.empty()) {
                lastClosed = blocks.back();
                blocks.pop_back();
            }
            statement.clear();
        } else if (c == ';') {
            lastClosed = {Kind::Other, ""};
            if (inFunction()) note(statement);
            statement.clear();
        } else {
            statement += c;
        }
    }
    return found;
}

std::vector<std::string> mutableFunctionLocalState(const std::vector<SourceFile>& files) {
    // The installed seams hold no state of their own: each slot points at the implementation
    // that its owner installed for as long as the owner lives (the Features object, a test),
    // and at nothing or a do-nothing base otherwise. They are how the owners reach down.
    const std::vector<std::string> installedSeams = {"Installed::", "InstalledObject::"};
    std::vector<std::string> found;
    for (const SourceFile& file : files) {
        if (!isLogicFile(file.path)) continue;
        for (const std::string& local : functionLocalStatics(file.text)) {
            const bool seam =
                file.path == "session/installed.h" &&
                std::any_of(installedSeams.begin(), installedSeams.end(),
                            [&local](const std::string& seam) { return startsWith(local, seam); });
            if (!seam) found.push_back(file.path + ": " + local);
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
