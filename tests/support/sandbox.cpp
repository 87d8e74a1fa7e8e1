#include "support/sandbox.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace quorvel::test {

std::string quorvel_bin() {
    return QUORVEL_BIN;
}

bool in_ci() {
    const char* v = std::getenv("CI");
    return v && std::string(v) == "true";
}

Sandbox::Sandbox() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    root_ = made;
    ::chmod(root_.c_str(), 0755);
    fs::create_directories(bin_dir());
    fs::create_directories(home());
    // An empty rclone configuration keeps rclone from noticing a missing one on every call.
    write("rclone.conf", "");
}

Sandbox::~Sandbox() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const bool failed = info && info->result() && info->result()->Failed();
    if (failed) {
        std::fprintf(stderr, "sandbox kept: %s\n", root_.c_str());
        return;
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void Sandbox::write(const std::string& rel, const std::string& contents, int mode) const {
    const fs::path p = rel.starts_with("/") ? fs::path(rel) : fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << contents;
    f.close();
    // A configuration is private to its owner, as `init` writes it (one that
    // holds a secret and others may read gets a warning on every load).
    if (mode == 0 && p.extension() == ".toml") mode = 0600;
    if (mode) ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string Sandbox::read(const std::string& rel) const {
    const fs::path p = rel.starts_with("/") ? fs::path(rel) : fs::path(root_) / rel;
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Sandbox::add_tool(const std::string& name, const std::string& script) const {
    write(bin_dir() + "/" + name, script, 0755);
}

namespace {

// The machine's programs for the binary under test, without quorvel's own:
// links to everything in the system's program folders except quorvel and
// quorvel-ssh, so an installed copy of the package never stands in for the
// build under test (quorvel finds its companion beside itself). Made once per
// test process, removed when it ends.
class SystemTools {
public:
    SystemTools() {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-test-tools-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = tmpl;
        for (const char* dir : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
            std::error_code ec;
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.starts_with("quorvel")) continue;
                std::error_code link_ec;  // the first folder on the usual PATH wins, as it would there
                fs::create_symlink(it->path(), fs::path(folder_) / name, link_ec);
            }
        }
    }
    ~SystemTools() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    SystemTools(const SystemTools&) = delete;
    SystemTools& operator=(const SystemTools&) = delete;
    [[nodiscard]] const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

const std::string& system_tools() {
    static const SystemTools tools;
    return tools.folder();
}

}  // namespace

platform::EnvAdditions Sandbox::env(const platform::EnvAdditions& extra) const {
    platform::EnvAdditions e = {
        {"HOME", home()},
        {"PATH", bin_dir() + ":" + system_tools()},
        {"RCLONE_CONFIG", root_ + "/rclone.conf"},
    };
    for (const auto& kv : extra) e.push_back(kv);
    return e;
}

std::vector<std::string> quorvel_env_args(const std::string& cwd, const platform::EnvAdditions& extra,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-C", cwd};
    for (const char* name : {"QUORVEL_ASKPASS", "QUORVEL_SSH_SECRET", "QUORVEL_PASSWORD", "QUORVEL_CRYPT_PASSWORD",
                             "QUORVEL_SYSTEMD_DIR", "QUORVEL_LEASE_SECONDS", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        bool set_by_test = false;
        for (const auto& kv : extra) set_by_test = set_by_test || kv.first == name;
        if (!set_by_test) {
            argv.emplace_back("-u");
            argv.emplace_back(name);
        }
    }
    argv.push_back(quorvel_bin());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

RunResult Sandbox::run(const std::vector<std::string>& args, const platform::EnvAdditions& extra,
                       const std::string& cwd) const {
    // Run through env(1) so the working folder and removals are set without a shell.
    return run_collected(
        platform::Command{"env", quorvel_env_args(cwd.empty() ? root_ : cwd, extra, args), env(extra)});
}

RunResult run_collected(const platform::Command& cmd) {
    auto r = platform::run(cmd, platform::collected());
    RunResult out;
    if (!r) {
        out.err = r.error().chain();
        return out;
    }
    out.code = r->status.code().value_or(-1);
    out.out = std::move(r->out);
    out.err = std::move(r->err);
    return out;
}

}  // namespace quorvel::test
