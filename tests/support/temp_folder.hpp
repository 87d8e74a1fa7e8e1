#pragma once
// A fresh private folder for one unit test, removed with the object unless
// the test failed (then it is kept and its path printed, to look into).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quorvel::test {

class TempFolder {
public:
    // `tag` goes into the folder's name, to tell the tests' folders apart.
    explicit TempFolder(const std::string& tag = "unit") {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("quorvel-" + tag + "-XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
        root_ = tmpl;
    }
    ~TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (info != nullptr && info->result() != nullptr && info->result()->Failed()) {
            std::fprintf(stderr, "temp folder kept: %s\n", root_.c_str());
            return;
        }
        // A test may have taken the owner's rights away from the folder itself.
        ::chmod(root_.c_str(), 0700);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Writes a file below the folder (parents created); returns its path.
    std::string write(const std::string& rel, const std::string& contents) const {
        const std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
        return p.string();
    }
    [[nodiscard]] std::string read(const std::string& rel) const {
        std::ifstream f(path(rel), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

private:
    std::string root_;
};

}  // namespace quorvel::test
