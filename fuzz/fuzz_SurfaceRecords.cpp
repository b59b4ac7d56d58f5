// Reads arbitrary bytes as the surface list of a "SURFACES" entry. Any fault must be a
// CCException that leaves the caller's list as it was; a list that was read must
// write, and what it writes must read again. Every surface read, and every version
// of its chain, has a sequence, and every sequence a key frame: the renderer draws
// from them.
//
// Input: one byte giving the number of surfaces (0 to 255), then the records.
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "WrittenBytes.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <cstdlib>
#include <vector>

namespace
{
// Reading prepares the surfaces, which needs the surface context: one for the run.
void RegisterSurfaceContext()
{
	static bool s_bDone = false;
	if (s_bDone)
		return;
	s_bDone = true;
	TPtr<CReferenceCount> spSC = new CXR_SurfaceContext;
	MRTC_GetObjectManager()->RegisterObject(spSC, "SYSTEM.SURFACECONTEXT");
}

void Check(CXW_Surface* _pSurf)
{
	for (CXW_Surface* pVersion = _pSurf; pVersion; pVersion = pVersion->m_spNextSurf)
	{
		if (!pVersion->GetNumSequences())
			abort();
		for (int s = 0; s < pVersion->GetNumSequences(); s++)
			if (!pVersion->m_lspSequences[s]->GetNumKeyFrames())
				abort();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	if (_Size < 1)
		return 0;
	RegisterSurfaceContext();
	std::vector<uint8> lIn(_pData + 1, _pData + _Size);
	lIn.push_back(0); // never empty, so the file has an address
	CCFile File;
	File.Open(lIn.data(), int(lIn.size()) - 1, int(lIn.size()) - 1);

	TList_Vector<spCXW_Surface> lspSurfaces;
	spCXW_Surface spKept = new CXW_Surface;
	lspSurfaces.Add(spKept);
	try
	{
		CXW_Surface::Read(&File, lspSurfaces, _pData[0]);
	}
	catch (CCException&)
	{
		if (lspSurfaces.Len() != 1 || lspSurfaces[0] != spKept)
			abort();
		return 0;
	}
	if (lspSurfaces.Len() != _pData[0])
		abort();
	for (int i = 0; i < lspSurfaces.Len(); i++)
		Check(lspSurfaces[i]);

	const std::vector<uint8> lOut = NTestSupport::WrittenBytes([&](CCFile* _pFile) { CXW_Surface::Write(_pFile, lspSurfaces); });
	std::vector<uint8> lAgain = lOut;
	lAgain.push_back(0);
	CCFile Again;
	Again.Open(lAgain.data(), int(lOut.size()), int(lOut.size()));
	TList_Vector<spCXW_Surface> lspAgain;
	CXW_Surface::Read(&Again, lspAgain, lspSurfaces.Len());
	return 0;
}
