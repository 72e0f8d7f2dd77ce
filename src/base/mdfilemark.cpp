// The mark of a file: what a writer saw when it left it.
#include "base/mdfilemark.h"

#include <sys/stat.h>

namespace {

tfile_mark_ markOf(const struct stat& st)
{
    tfile_mark_ m;
    // Directories, pipes and devices keep the default mark with valid false, so Same refuses them.
    if (!S_ISREG(st.st_mode)) return m;
    m.valid = true;
    m.dev = (uint64_t)st.st_dev;
    m.ino = (uint64_t)st.st_ino;
    m.size = (long long)st.st_size;
    m.mtimesec = (long long)st.st_mtim.tv_sec;
    m.mtimensec = (long long)st.st_mtim.tv_nsec;
    return m;
}

}  // namespace

tfile_mark_ tfile_mark_::Of(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so the mark describes the target, not the link.
    if (!path || !path[0] || stat(path, &st) != 0) return tfile_mark_();
    return markOf(st);
}

tfile_mark_ tfile_mark_::OfDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return tfile_mark_();
    return markOf(st);
}

bool tfile_mark_::Same(const tfile_mark_& o) const
{
    // Two invalid marks do not count as the same: a file missing both times gives false.
    return valid && o.valid && dev == o.dev && ino == o.ino && size == o.size && mtimesec == o.mtimesec &&
           mtimensec == o.mtimensec;
}
