// Copies a file from byte SKEW on with copy_file_range, so that every page of the copy
// is built from two pages of the source, as when entries at arbitrary offsets of an
// archive are extracted. The reference that shows what such copies cost.
// Usage: skewed_copy SOURCE DESTINATION SKEW
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: skewed_copy SOURCE DESTINATION SKEW\n");
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    struct stat info {};
    if (in < 0 || out < 0 || ::fstat(in, &info) != 0) {
        std::perror("skewed_copy");
        return 1;
    }
    off_t from = std::atol(argv[3]);
    while (from < info.st_size) {
        const ssize_t copied =
            ::copy_file_range(in, &from, out, nullptr, static_cast<size_t>(info.st_size - from), 0);
        if (copied <= 0) {
            std::perror("skewed_copy");
            return 1;
        }
    }
    return ::close(out) == 0 ? 0 : 1;
}
