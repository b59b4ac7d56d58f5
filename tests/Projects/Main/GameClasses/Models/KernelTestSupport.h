// What the kernel and noise tests share: recording the call graph for a test, and
// switching the vectorised kernels to their plain path for a scope.
#ifndef KERNELTESTSUPPORT_H
#define KERNELTESTSUPPORT_H

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

namespace NKernelTest
{
inline MRTC_CallGraph* Graph()
{
	return MRTC_GetObjectManager()->GetCallGraph();
}

// Recording on for a scope, with a fresh tree.
struct CRecording
{
	CRecording() { Graph()->Start(); }
	~CRecording()
	{
		Graph()->m_Flags = 0;
		Graph()->CreateRoot();
	}
	CRecording(const CRecording&) = delete;
	CRecording& operator=(const CRecording&) = delete;
};

// The SSE feature switched off (as a user may) for a scope.
struct CPlainPath
{
	uint32 m_Saved;
	CPlainPath() : m_Saved(MRTC_GetSystemInfo().m_CPUFeaturesEnabled)
	{
		MRTC_GetSystemInfo().m_CPUFeaturesEnabled &= ~uint32(MRTC_SystemInfo::CPU_FEATURE_SSE);
	}
	~CPlainPath() { MRTC_GetSystemInfo().m_CPUFeaturesEnabled = m_Saved; }
	CPlainPath(const CPlainPath&) = delete;
	CPlainPath& operator=(const CPlainPath&) = delete;
};
} // namespace NKernelTest

#endif
