/*
 * Process entry point: passes the arguments to quorvel::entry and returns its status as the exit
 * code.
 */
#include "main/entry.hpp"

int main(int argc, char** argv) {
    return quorvel::entry(argc, argv);
}
