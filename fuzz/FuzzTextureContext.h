// The texture context the texture fuzz targets' containers allocate their IDs from:
// registered as "SYSTEM.TEXTURECONTEXT" on first use and kept for the whole run; the
// contexts of the model targets; and the file those targets hand their bytes to their
// readers through.
#ifndef FUZZTEXTURECONTEXT_H
#define FUZZTEXTURECONTEXT_H

#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "MFile.h"
#include "MRTC_ObjectManager.h"
#include "XRSurfaceContext.h"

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

// The contexts a run-time model registers with and reads surfaces through (texture,
// vertex-buffer and surface contexts), registered on first use and kept for the run.
inline void Fuzz_EnsureModelContexts()
{
	static TPtr<CReferenceCount> s_spVBC, s_spSC;
	if (s_spVBC)
		return;
	Fuzz_EnsureTextureContext();
	CXR_VBContext* pVBC = new CXR_VBContext;
	s_spVBC = pVBC;
	pVBC->Create(4096);
	MRTC_GetObjectManager()->RegisterObject(s_spVBC, "SYSTEM.VBCONTEXT");
	s_spSC = new CXR_SurfaceContext;
	MRTC_GetObjectManager()->RegisterObject(s_spSC, "SYSTEM.SURFACECONTEXT");
}

// Writes _Size bytes (may be 0) as the whole file _pName, normally a "RAM:" name the
// target's reader then opens by name.
inline void Fuzz_WriteFile(const char* _pName, const uint8_t* _pData, size_t _Size)
{
	CCFile File;
	File.Open(_pName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	if (_Size)
		File.Write(_pData, mint(_Size));
	File.Close();
}

#endif
