// The mark a writer keeps of a file it closed between two stages of a run.
#ifndef TAVIR_MDFILEMARK_H
#define TAVIR_MDFILEMARK_H

#include <cstdint>

// What a regular file was when a writer left it: its identity (device and
// inode), size (bytes) and modification time.  A writer that closes a file
// between two stages of a run reopens it only when the mark is the same, so
// that a file cut, removed, replaced or rewritten meanwhile is not
// continued at a place that no longer holds its last frame.
struct tfile_mark_ {
    bool valid = false;  // a regular file was found
    uint64_t dev = 0, ino = 0;
    long long size = 0;
    long long mtimesec = 0, mtimensec = 0;
    // the mark of path now (valid false when it names no regular file)
    static tfile_mark_ Of(const char* path);
    // the mark of the file open as fd, wherever its name leads now
    static tfile_mark_ OfDescriptor(int fd);
    // both are valid and name the file in the same state
    bool Same(const tfile_mark_& o) const;
};

#endif
