// Host layer of the runtime routines over the C library, the clock, gethostname and getrandom.
#include "services/platform/RuntimePlatform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

std::FILE *platformFopen(const char *path, const char *mode, bool &notFound)
{
    notFound = false;
    errno = 0;
    std::FILE *f = std::fopen(path, mode);
    if (f == nullptr)
        notFound = errno == ENOENT;
    return f;
}

int64_t platformUnixTimeNow()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool platformHostName(char *buf, uint32_t size)
{
    if (buf == nullptr || size < 2)
        return false;
    std::memset(buf, 0, size);
    if (gethostname(buf, size - 1) != 0)
        return false;
    return buf[0] != 0;
}

bool platformRandomSourceAvailable()
{
    unsigned char b;
    return getrandom(&b, 0, GRND_NONBLOCK) == 0;
}

bool platformRandomFill(void *buf, uint32_t n)
{
    unsigned char *p = static_cast<unsigned char *>(buf);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= (uint32_t)got;
    }
    return true;
}
