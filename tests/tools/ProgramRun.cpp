/*
 * Runs a program to completion with its standard streams redirected to files in one temporary
 * directory shared by the whole test process. Files rather than pipes mean a large output cannot
 * block the child while the parent waits, and the results are read back only after it has ended.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TessarelImpl::test {

namespace {

const std::string& tempDir() {
    static const std::string dir = [] {
        // mkdtemp overwrites the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/tessarel-tools-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        return std::string(pattern);
    }();
    return dir;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string writeTempFile(const std::string& name, const std::string& content) {
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

ProgramRun runTessarel(const std::vector<std::string>& args, const std::string& input) {
    // Keeps the files of successive runs apart: the first call uses run1.in, run1.out and
    // run1.err. The increment has to precede the use of counter in inPath.
    static int counter = 0;
    const std::string base = tempDir() + "/run" + std::to_string(++counter);
    const std::string inPath = writeTempFile("run" + std::to_string(counter) + ".in", input);
    const std::string outPath = base + ".out";
    const std::string errPath = base + ".err";

    std::vector<std::string> argv = {TESSAREL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of argv, which must not change from here until execv; the
    // closing null marks the end of the list.
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = ::open(inPath.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    ProgramRun run;
    // A child that fails to open its files or to start the program also shows up here, as status
    // 127.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::vector<std::string> withDevices(std::vector<std::string> args) {
    args.push_back("--device-path");
    args.push_back(kDevices);
    return args;
}

}  // namespace TessarelImpl::test
