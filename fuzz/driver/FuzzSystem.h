// The stand-in system object of fuzz targets whose readers look up "SYSTEM": made and
// registered on first use, kept for the whole run.
#ifndef FUZZSYSTEM_H
#define FUZZSYSTEM_H

#include "MRTC_ObjectManager.h"
#include "TestSystem.h"

inline NTestSupport::CTestSystem* FuzzSystem()
{
	static NTestSupport::CTestSystem* s_pSystem = nullptr;
	if (!s_pSystem)
	{
		s_pSystem = new NTestSupport::CTestSystem;
		TPtr<CReferenceCount> spSystem = s_pSystem;
		MRTC_GetObjectManager()->RegisterObject(spSystem, "SYSTEM");
	}
	return s_pSystem;
}

#endif
