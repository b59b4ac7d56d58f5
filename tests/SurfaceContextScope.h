// A surface context for tests: a fresh CXR_SurfaceContext registered as
// "SYSTEM.SURFACECONTEXT" for a scope (what was registered before is put aside and
// comes back after), as the system object registers one while the program runs.
// Reading surface records and preparing surfaces need it.
#ifndef SURFACECONTEXTSCOPE_H
#define SURFACECONTEXTSCOPE_H

#include "LogCapture.h"
#include "XRSurfaceContext.h"

namespace NTestSupport
{
class CSurfaceContextScope
{
	CPutAside m_Aside;

public:
	TPtr<CXR_SurfaceContext> m_spSC;

	CSurfaceContextScope() : m_Aside("SYSTEM.SURFACECONTEXT"), m_spSC(new CXR_SurfaceContext)
	{
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
	}
	CSurfaceContextScope(const CSurfaceContextScope&) = delete;
	CSurfaceContextScope& operator=(const CSurfaceContextScope&) = delete;

	CXR_SurfaceContext* operator->() { return m_spSC; }
};
} // namespace NTestSupport

#endif
