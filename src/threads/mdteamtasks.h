// The thread team's task runner for code written once for both builds: the
// same as CompUtility::RunTasks (threads/omputility.h), reachable without
// that header, so that a source including this one is still compiled once.
// Hand it, with TeamTaskCount(), to the code of the levels below that takes
// a task runner (tmdtaskrunner_ of numeric/mdcubicgrids.h).  tavir: the
// tasks in order on the calling thread.
#ifndef TAVIR_MDTEAMTASKS_H
#define TAVIR_MDTEAMTASKS_H

void TeamTaskRunner(int ntasks, void (*fn)(void*, int), void* ctx);
// the team size (1 in tavir)
int TeamTaskCount();

#endif
