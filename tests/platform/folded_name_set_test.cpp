// The set of a directory's host names: through many insertions and removals (names that fold
// alike, names removed and added again, enough of them to grow the table and pack the buffer)
// it answers as a plain std::set does.
#include "platform/desktop/folded_name_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/dos_name_chars.h"

using platform::host::dosUpper;
using platform::host::FoldedNameSet;

namespace {

std::string firstWithCapitals(const std::set<std::string>& names, const std::string& capitals) {
    for (const std::string& name : names) {
        if (dosUpper(name) == capitals) return name;  // the set is in byte order
    }
    return "";
}

// Only the long tail's names are ever alone with their capitals: they are looked up directly.
std::string firstWithCapitalsOf(const std::set<std::string>& names, const std::string& asked) {
    const std::string capitals = dosUpper(asked);
    if (asked.size() > 40) return names.count(asked) != 0 ? asked : "";
    return firstWithCapitals(names, capitals);
}

std::set<std::string> contents(const FoldedNameSet& set) {
    std::set<std::string> all;
    set.forEach([&](std::string_view name) { EXPECT_TRUE(all.emplace(name).second); });
    return all;
}

TEST(FoldedNameSet, AnswersAsAPlainSetThroughRandomChanges) {
    // Few stems in every spelling of their case, so that many names share their capitals and
    // their slots' runs; a long tail so that removed bytes pile up and the buffer is packed.
    std::vector<std::string> pool;
    const std::vector<std::string> stems = {"readme.txt", "a", "file~1.zip", "x.y",
                                            "\xC3\xA9t\xC3\xA9"};
    for (const std::string& stem : stems) {
        for (int spelling = 0; spelling < 8; ++spelling) {
            std::string name = stem;
            int bit = 0;
            for (char& c : name) {
                if (c >= 'a' && c <= 'z' && ((spelling >> (bit++ % 3)) & 1) != 0) c -= 'a' - 'A';
            }
            pool.push_back(name);
        }
    }
    for (int i = 0; i < 3000; ++i) {
        pool.push_back("a long name shared by many files in this directory " + std::to_string(i));
    }
    std::mt19937 random(5);
    for (int run = 0; run < 4; ++run) {
        FoldedNameSet set;
        std::set<std::string> model;
        for (int step = 0; step < 40000; ++step) {
            const std::string& name = pool[random() % (step % 2 == 0 ? 40 : pool.size())];
            const bool removing = random() % 3 == 0;
            const bool changed = removing ? set.erase(name) : set.insert(name);
            ASSERT_EQ(changed, removing ? model.erase(name) == 1 : model.insert(name).second)
                << name;
            ASSERT_EQ(set.size(), model.size());
            const std::string& asked = pool[random() % pool.size()];
            ASSERT_EQ(set.contains(asked), model.count(asked) == 1) << asked;
            const std::string capitals = dosUpper(asked);
            ASSERT_EQ(std::string(set.firstWithCapitals(capitals)),
                      firstWithCapitalsOf(model, asked))
                << capitals << " at step " << step;
            // Capitals are asked for folded: a name given in small letters is not its own
            // capitals.
            if (capitals != asked) {
                EXPECT_EQ(set.firstWithCapitals(asked), "");
            }
        }
        ASSERT_EQ(contents(set), model);
        // Emptied and filled again, it starts afresh.
        for (const std::string& name : model) ASSERT_TRUE(set.erase(name));
        EXPECT_EQ(set.size(), 0u);
        EXPECT_EQ(set.firstWithCapitals("README.TXT"), "");
        EXPECT_TRUE(set.insert("ReadMe.txt"));
        EXPECT_EQ(set.firstWithCapitals("README.TXT"), "ReadMe.txt");
    }
}

TEST(FoldedNameSet, FirstInByteOrderAmongNamesThatFoldAlike) {
    FoldedNameSet set;
    for (const char* name : {"readme.txt", "ReadMe.txt", "README.TXT", "readMe.TXT"}) {
        EXPECT_TRUE(set.insert(name));
    }
    EXPECT_FALSE(set.insert("ReadMe.txt"));
    EXPECT_EQ(set.firstWithCapitals("README.TXT"), "README.TXT");
    EXPECT_TRUE(set.erase("README.TXT"));
    EXPECT_EQ(set.firstWithCapitals("README.TXT"), "ReadMe.txt");
    EXPECT_TRUE(set.erase("ReadMe.txt"));
    EXPECT_FALSE(set.erase("ReadMe.txt"));
    EXPECT_EQ(set.firstWithCapitals("README.TXT"), "readMe.TXT");
    EXPECT_TRUE(set.insert("README.TXT"));  // back again, and first again
    EXPECT_EQ(set.firstWithCapitals("README.TXT"), "README.TXT");
    EXPECT_FALSE(set.anyWithCapitals("README.TX"));
    EXPECT_FALSE(set.anyWithCapitals(""));
    EXPECT_FALSE(set.insert(""));
}

}  // namespace
