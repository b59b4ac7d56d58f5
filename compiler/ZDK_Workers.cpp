// The compile's worker count, from "ZDK_THREADS" or the processor count.
#include "ZDK_Workers.h"

#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRTC_WorkerPool.h"
#include "MSystem.h"
#include "Misc/MRegistry.h"

#include <cerrno>
#include <cstdlib>

namespace
{
// Turns one environment key into a worker count from 1 to MAXWORKERS. Each lookup reads the key
// afresh and falls back to the clamped processor count. CZdk_ThreadsSetting writes that same key,
// so it affects only lookups made while it lives.
const char* const g_pThreadsKey = "ZDK_THREADS";

int ProcessorCount()
{
	int n = MRTC_GetSystemInfo().m_nCPU;
	if (n < 1)
		return 1;
	return n < int(MRTC_WorkerPool::MAXWORKERS) ? n : int(MRTC_WorkerPool::MAXWORKERS);
}
} // namespace

bool Zdk_ParseThreadCount(const char* _pText, int& _Count)
{
	// strtol would skip leading blanks and accept a sign, so " 4" and "+4" are refused here; "4x"
	// fails at the end-pointer test.
	if (!_pText || *_pText < '0' || *_pText > '9')
		return false;
	// strtol leaves errno alone on success, so a stale error would reject a good number.
	errno = 0;
	char* pEnd = nullptr;
	long Value = strtol(_pText, &pEnd, 10);
	if (errno != 0 || !pEnd || *pEnd != 0 || Value < 1 || Value > long(MRTC_WorkerPool::MAXWORKERS))
		return false;
	_Count = int(Value);
	return true;
}

int Zdk_GetNumWorkers(CRegistry* _pEnv)
{
	if (!_pEnv || !_pEnv->FindChild(g_pThreadsKey))
		return ProcessorCount();
	CStr Value = _pEnv->GetValue(g_pThreadsKey, CStr()).Ansi();
	int Count = 0;
	if (Zdk_ParseThreadCount(Value.Str(), Count))
		return Count;
	int nCPU = ProcessorCount();
	LogToSystemLog(CStr("WARNING: ZDK_THREADS is not a whole number from 1 to %d; using the processor count (%d).",
		int(MRTC_WorkerPool::MAXWORKERS), nCPU));
	return nCPU;
}

int Zdk_GetNumWorkers()
{
	CSystem* pSystem = MSystem_GetSystem();
	return Zdk_GetNumWorkers(pSystem ? pSystem->GetEnvironment() : nullptr);
}

CZdk_ThreadsSetting::CZdk_ThreadsSetting(CRegistry* _pEnv, int _Count) : m_pEnv(nullptr), m_bHadKey(false)
{
	if (!_pEnv || _Count <= 0)
		return;
	m_pEnv = _pEnv;
	// Presence is kept apart from the value, so a key that was there but empty is put back, not
	// deleted.
	m_bHadKey = _pEnv->FindChild(g_pThreadsKey) != nullptr;
	if (m_bHadKey)
		m_OldValue = _pEnv->GetValue(g_pThreadsKey, CStr());
	_pEnv->SetKeyi(g_pThreadsKey, _Count);
}

CZdk_ThreadsSetting::~CZdk_ThreadsSetting()
{
	if (!m_pEnv)
		return;
	if (m_bHadKey)
		m_pEnv->SetKey(g_pThreadsKey, m_OldValue);
	else
		m_pEnv->DeleteKey(g_pThreadsKey);
}
