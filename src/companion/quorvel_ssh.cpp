// quorvel-ssh: the ssh client that rsync runs as its remote shell. It accepts
// exactly what ssh accepts and hands its whole argument vector on to the ssh
// found on PATH, replacing itself (no shell is involved).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc) + 1);
    args.push_back(const_cast<char*>("ssh"));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("ssh", args.data());
    std::fprintf(stderr, "quorvel-ssh: could not start ssh: %s\n", std::strerror(errno));
    return 255;
}
