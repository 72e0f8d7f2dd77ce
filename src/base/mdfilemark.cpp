// The mark of a file: what a writer saw when it left it.
#include "base/mdfilemark.h"

#include <sys/stat.h>

tfile_mark_ tfile_mark_::Of(const char* path)
{
    tfile_mark_ m;
    struct stat st;
    if (!path || !path[0] || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return m;
    m.valid = true;
    m.dev = (uint64_t)st.st_dev;
    m.ino = (uint64_t)st.st_ino;
    m.size = (long long)st.st_size;
    m.mtimesec = (long long)st.st_mtim.tv_sec;
    m.mtimensec = (long long)st.st_mtim.tv_nsec;
    return m;
}

bool tfile_mark_::Same(const tfile_mark_& o) const
{
    return valid && o.valid && dev == o.dev && ino == o.ino && size == o.size && mtimesec == o.mtimesec &&
           mtimensec == o.mtimensec;
}
