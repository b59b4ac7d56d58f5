// The compile's worker count and the hold of the "--threads" setting for one run.
//
// A step that spreads its items over worker threads makes an MRTC_WorkerPool
// (MRTC_WorkerPool.h) of Zdk_GetNumWorkers () workers for its run. The count is the
// environment key "ZDK_THREADS" when it holds a whole number from 1 to
// MRTC_WorkerPool::MAXWORKERS (`zdk --threads N` sets it for the run), else the
// processor count of the system information (at least 1). A value out of range is
// logged once per call as a warning and the processor count is used.
#ifndef ZDK_WORKERS_H
#define ZDK_WORKERS_H

#include "MRTC_Str.h"

class CRegistry;

// The worker count from the environment (may be null: the processor count).
int Zdk_GetNumWorkers(CRegistry* _pEnv);
// The same from the running system's environment.
int Zdk_GetNumWorkers();

// Parses a "--threads" value: a whole number from 1 to MRTC_WorkerPool::MAXWORKERS,
// nothing else around it. False (and _Count unchanged) otherwise.
bool Zdk_ParseThreadCount(const char* _pText, int& _Count);

// Sets "ZDK_THREADS" in the environment for the holder's lifetime and puts the earlier
// state back at the end (the earlier value, or no key at all), so the run uses the
// value and the environment file is not rewritten for it. _Count <= 0 does nothing.
class CZdk_ThreadsSetting
{
	CRegistry* m_pEnv;
	bool m_bHadKey;
	CStr m_OldValue;

public:
	CZdk_ThreadsSetting(CRegistry* _pEnv, int _Count);
	~CZdk_ThreadsSetting();
	CZdk_ThreadsSetting(const CZdk_ThreadsSetting&) = delete;
	CZdk_ThreadsSetting& operator=(const CZdk_ThreadsSetting&) = delete;
};

#endif
