#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "include_graph.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

}  // namespace

TEST(Layers, NoFileIncludesALayerAboveItsOwn) {
    const auto files = layers::readTree(SOURCE_ROOT);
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

// The rules catch what they are there for, on a small tree made for it.
TEST(Layers, TheRulesFindAnUpwardIncludeAPlatformImplementationAndACircle) {
    std::string pattern = "/tmp/zarnlayersXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path root = pattern;
    const auto write = [&](const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("session/a.cpp", "#include \"session/a.h\"\n#include \"ui/screen.h\"\n");
    write("session/a.h", "#pragma once\n");
    write("ui/screen.h", "#include \"platform/desktop/qt/window.h\"\n#include <QWidget>\n");
    write("protocols/x.h", "#include \"protocols/y.h\"\n");
    write("protocols/y.cpp", "#include \"protocols/y.h\"\n#include \"protocols/x.h\"\n");
    write("protocols/y.h", "#pragma once\n");
    write("app/main.cpp", "#include \"program/main_loop.h\"\n#include \"platform/desktop/a.h\"\n");

    const auto files = layers::readTree(root);
    EXPECT_EQ(layers::upwardIncludes(files),
              (std::vector<std::string>{"session/a.cpp includes ui/screen.h, a layer above",
                                        "ui/screen.h includes platform/desktop/qt/window.h, a "
                                        "platform implementation"}));
    EXPECT_EQ(layers::systemHeadersInLogic(files),
              (std::vector<std::string>{"ui/screen.h includes <QWidget>"}));
    EXPECT_EQ(layers::includeCircles(files),
              (std::vector<std::string>{"protocols/x -> protocols/y -> protocols/x"}));
    std::filesystem::remove_all(root);
}
