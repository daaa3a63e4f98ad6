// Whole outputs written in one go, never half.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Commands.h"
#include "Console.h"

namespace tessarel::host {

bool writeOutputFile(const std::string& path, const std::string& text) {
    return writeOutputFileWith(path, [&](std::FILE* file, std::string& error) {
        if (std::fwrite(text.data(), 1, text.size(), file) == text.size())
            return true;
        error = std::strerror(errno);
        return false;
    });
}

bool writeOutputFileWith(const std::string& path,
                         const std::function<bool(std::FILE*, std::string&)>& write) {
    Console& console = Console::instance();
    std::string error;
    if (path == "-") {
        if (!write(stdout, error) || std::fflush(stdout) != 0) {
            console.error("cannot write the output: " +
                          (error.empty() ? std::string(std::strerror(errno)) : error));
            return false;
        }
        return true;
    }
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::unique_ptr<std::FILE, Closer> file(std::fopen(temporary.c_str(), "wb"));
    bool written = file != nullptr && write(file.get(), error);
    if (file)
        written = std::fclose(file.release()) == 0 && written;
    written = written && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        console.error("cannot write " + printable(path) + ": " +
                      (error.empty() ? std::string(std::strerror(errno)) : error));
        std::remove(temporary.c_str());
    }
    return written;
}

}  // namespace tessarel::host
