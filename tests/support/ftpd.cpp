#include "support/ftpd.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/accounts.hpp"

namespace fs = std::filesystem;

namespace quorvel::test {

namespace {

constexpr const char* k_user = "quorvelftp";
// A space in it: it must reach the server unchanged.
constexpr const char* k_password = "qv ftp pass 5";
// Passive data ports. vsftpd picks one at random in the range and tries
// another when it is taken, so servers of parallel tests can share it. Below
// Linux's ephemeral range.
constexpr int k_pasv_min = 30000;
constexpr int k_pasv_max = 30999;

// Local accounts with passwords, and anonymous logins without one. A refused
// login is answered at once (the server's default waits a second).
constexpr const char* k_config = R"(listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
local_enable=YES
write_enable=YES
local_umask=022
anonymous_enable=YES
no_anon_password=YES
anon_root={anon_root}
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port={pasv_min}
pasv_max_port={pasv_max}
secure_chroot_dir=/var/run/vsftpd/empty
pam_service_name=vsftpd
xferlog_enable=YES
log_ftp_protocol=YES
delay_failed_login=0
vsftpd_log_file={log}
)";

// FTP over TLS with the certificate in the server's folder; the account's
// logins and transfers must use it. debug_ssl logs each TLS failure's reason.
constexpr const char* k_tls_config = R"(ssl_enable=YES
rsa_cert_file={dir}/cert.pem
rsa_private_key_file={dir}/key.pem
force_local_logins_ssl=YES
force_local_data_ssl=YES
debug_ssl=YES
)";

// A self-signed certificate for the names a test connects to. An RSA key, as
// most servers have: vsftpd's own choice of ciphers has none for an EC key.
std::string make_certificate(const std::string& dir) {
    return run_tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem", "-out",
                                dir + "/cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                                "subjectAltName=IP:127.0.0.1,DNS:localhost"});
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Creates the FTP account when missing, sets its password and makes sure it
// has its home folder (the FTP login folder).
std::string ensure_account() {
    if (::geteuid() != 0) {
        if (::getpwnam(k_user)) return {};
        return std::string("the FTP test account '") + k_user + "' is missing and only root can create it";
    }
    if (auto e = ensure_test_account(k_user, k_password); !e.empty())
        return "could not prepare the FTP test account: " + e;
    fs::create_directories(FtpServer::home());
    if (const passwd* pw = ::getpwnam(k_user)) ::chown(FtpServer::home().c_str(), pw->pw_uid, pw->pw_gid);
    return {};
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

std::string random_suffix() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    static const char k_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += k_chars[gen() % (sizeof k_chars - 1)];
    return s;
}

}  // namespace

std::string FtpServer::user() {
    return k_user;
}
std::string FtpServer::password() {
    return k_password;
}
std::string FtpServer::home() {
    const passwd* pw = ::getpwnam(k_user);
    return pw ? std::string(pw->pw_dir) : "/home/" + std::string(k_user);
}

FtpServer::FtpServer(const Sandbox& sb, FtpServerTls tls, FtpDotNames dot_names) : dir_(sb.path("ftpd")) {
    fs::create_directories(dir_);
    if (!fs::exists("/usr/sbin/vsftpd")) {
        error_ = "/usr/sbin/vsftpd is not installed (package vsftpd)";
        return;
    }
    if (auto e = ensure_account(); !e.empty()) {
        error_ = e;
        return;
    }
    std::error_code ec;
    fs::create_directories("/var/run/vsftpd/empty", ec);
    if (tls != FtpServerTls::None) {
        if (auto e = make_certificate(dir_); !e.empty()) {
            error_ = "could not make the server's certificate: " + e;
            return;
        }
    }

    // Anonymous root: not writable itself (vsftpd refuses that), "pub" writable by the ftp account.
    fs::create_directories(anon_root() + "/pub");
    ::chmod(anon_root().c_str(), 0755);
    if (const passwd* ftp = ::getpwnam("ftp")) ::chown((anon_root() + "/pub").c_str(), ftp->pw_uid, ftp->pw_gid);

    for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
        port_ = free_loopback_port();
        if (port_ == 0) continue;
        const std::string conf = dir_ + "/vsftpd.conf";
        std::string text = k_config;
        if (tls != FtpServerTls::None) text += k_tls_config;
        if (tls == FtpServerTls::Implicit) text += "implicit_ssl=YES\n";
        if (dot_names == FtpDotNames::Listed) text += "force_dot_files=YES\n";
        replace_all(text, "{dir}", dir_);
        replace_all(text, "{port}", port_text());
        replace_all(text, "{anon_root}", anon_root());
        replace_all(text, "{pasv_min}", std::to_string(k_pasv_min));
        replace_all(text, "{pasv_max}", std::to_string(k_pasv_max));
        replace_all(text, "{log}", dir_ + "/vsftpd.log");
        write_text(conf, text);
        ::chmod(conf.c_str(), 0600);  // vsftpd wants its config owned by the user that runs it
        if (!process_.start({"/usr/sbin/vsftpd", conf}, dir_ + "/vsftpd.out")) {
            error_ = "could not start /usr/sbin/vsftpd";
            return;
        }
        if (process_.wait_for_port(port_)) {
            error_.clear();
            break;
        }
        process_.stop();
        error_ = "vsftpd did not come up: " + read_text_file(dir_ + "/vsftpd.out") + log();
    }
}

FtpServer::~FtpServer() {
    process_.stop();
    std::error_code ec;
    for (const auto& d : handed_out_) fs::remove_all(home() + "/" + d, ec);
}

std::string FtpServer::log() const {
    return read_text_file(dir_ + "/vsftpd.log");
}

std::string FtpServer::make_dest() {
    std::string name = "qv-" + random_suffix();
    handed_out_.push_back(name);
    return name;
}

}  // namespace quorvel::test
