/*
 * Hands the command line to quorv::run and returns its result as the process exit code.
 */
#include "app/app.hpp"

int main(int argc, char** argv) { return quorv::run(argc, argv); }
