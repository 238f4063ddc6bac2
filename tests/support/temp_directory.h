// A fresh directory under the system's temporary directory, removed with all it holds.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

class TempDirectory {
  public:
    TempDirectory() {
        // A valid 8.3 name of its own: a long one would appear under an alias that shifts as
        // other programs' directories come and go beside it.
        std::string pattern = (std::filesystem::temp_directory_path() /
                               "zp"
                               "XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace test_support
