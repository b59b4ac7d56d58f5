// The texture context the texture fuzz targets' containers allocate their IDs from:
// registered as "SYSTEM.TEXTURECONTEXT" on first use and kept for the whole run.
#ifndef FUZZTEXTURECONTEXT_H
#define FUZZTEXTURECONTEXT_H

#include "Raster/MTextureContext.h"
#include "MRTC_ObjectManager.h"

inline void Fuzz_EnsureTextureContext()
{
	static TPtr<CReferenceCount> s_spContext;
	if (s_spContext)
		return;
	CTextureContext* pTC = new CTextureContext;
	s_spContext = pTC;
	pTC->Create(4096, 0);
	MRTC_GetObjectManager()->RegisterObject(s_spContext, "SYSTEM.TEXTURECONTEXT");
}

#endif
