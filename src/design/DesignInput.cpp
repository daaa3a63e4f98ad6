#include "DesignInput.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace TessarelDesign {

namespace {
// How long a waiting read goes before it asks the sink again, ms.
constexpr int kWaitMs = 100;
}  // namespace

DesignInput::DesignInput(std::FILE* file) : m_file(file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) == 0 && !S_ISREG(info.st_mode)) {
        // Unbuffered, so that the stream holds no bytes that read() would miss.
        m_mayWait = std::setvbuf(file, nullptr, _IONBF, 0) == 0;
    }
}

std::size_t DesignInput::fill(char* data, std::size_t size) {
    const std::size_t got = std::fread(data, 1, size, m_file);
    if (std::ferror(m_file))
        m_error = errno != 0 ? errno : EIO;
    return got;
}

std::size_t DesignInput::next(char* data, std::size_t size, DesignSink& sink) {
    if (!m_mayWait)
        return fill(data, size);
    const int fd = ::fileno(m_file);
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kWaitMs);
        if (polled == 0) {
            if (!sink.keepReading())
                return 0;
            continue;
        }
        if (polled < 0 && errno == EINTR)
            continue;
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = errno;
            return 0;
        }
        return static_cast<std::size_t>(got);
    }
}

}  // namespace TessarelDesign
