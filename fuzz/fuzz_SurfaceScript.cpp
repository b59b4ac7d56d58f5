// Surface scripts from arbitrary bytes: the text is read as a key-container tree and
// parsed into surfaces (variants, inheritance, chains, level-of-detail copies). A bad
// script must raise CCException; whatever parses must hold the invariants the renderer
// relies on: every surface has a sequence with a key frame, layers have texture names,
// operation counts match their arrays, and no derived flag came from the text. The
// tree is then added to a surface registry, which a failed add must leave as it was.
#include "FuzzTextureContext.h"
#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <cstdlib>
#include <cstring>

namespace
{
const uint32 g_DerivedFlags = XW_SURFFLAGS_HASNEXTVERSION | XW_SURFFLAGS_HASUSERKEYS | XW_SURFFLAGS_HASBUMP |
	XW_SURFFLAGS_GENERATED | XW_SURFFLAGS_OPTIMIZED;

void Check(CXW_Surface* _pSurf)
{
	for (CXW_Surface* pVersion = _pSurf; pVersion; pVersion = pVersion->m_spNextSurf)
	{
		if (pVersion->m_Flags & g_DerivedFlags)
			abort();
		if (!pVersion->GetNumSequences())
			abort();
		for (int s = 0; s < pVersion->GetNumSequences(); s++)
		{
			CXW_SurfaceSequence* pSeq = pVersion->m_lspSequences[s];
			if (!pSeq->GetNumKeyFrames())
				abort();
			for (int k = 0; k < pSeq->GetNumKeyFrames(); k++)
			{
				CXW_SurfaceKeyFrame* pKey = pSeq->m_lspKeys[k];
				for (int l = 0; l < pKey->m_lTextures.Len(); l++)
				{
					const CXW_SurfaceLayer& Layer = pKey->m_lTextures[l];
					if (!Layer.m_TextureName[0] || strlen(Layer.m_TextureName) > XW_LAYER_MAXTEXTURENAME)
						abort();
					if (Layer.m_nOper != Layer.m_lOper.Len() || Layer.m_TexCoordSet > 3)
						abort();
					for (int o = 0; o < Layer.m_nOper; o++)
						if (Layer.m_lOper[o].m_lParams.Len() > XW_LAYEROP_MAXPARAMS)
							abort();
				}
			}
		}
	}
}
// The registry of the run, registered as "SYSTEM.SURFACECONTEXT" (surface preparation
// looks its operators up there), started over when it grows large.
CXR_SurfaceContext* Registry()
{
	static TPtr<CXR_SurfaceContext> s_spSC;
	if (!s_spSC)
	{
		Fuzz_EnsureTextureContext();
		s_spSC = new CXR_SurfaceContext;
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(s_spSC.Get()), "SYSTEM.SURFACECONTEXT");
	}
	if (s_spSC->GetNumSurfaces() > 2048)
		s_spSC->Create();
	return s_spSC;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	try
	{
		spRoot->ReadFromMemory_r(reinterpret_cast<const char*>(_pData), int(_Size), true);
	}
	catch (CCException&)
	{
		// A tree cut short: what was read before the error is parsed all the same.
	}

	try
	{
		TList_Vector<spCXW_Surface> lspSurfaces = CXW_Surface::ParseTree(spRoot);
		if (lspSurfaces.Len() > XW_SURFACES_MAX)
			abort();
		for (int i = 0; i < lspSurfaces.Len(); i++)
			Check(lspSurfaces[i]);
	}
	catch (CCException&)
	{
	}

	CXR_SurfaceContext* pSC = Registry();
	const int nBefore = pSC->GetNumSurfaces();
	CXW_Surface* pLast = pSC->GetSurface(nBefore - 1);
	try
	{
		pSC->AddSurfacesFromNode(spRoot);
	}
	catch (CCException&)
	{
		if (pSC->GetNumSurfaces() != nBefore || pSC->GetSurface(nBefore - 1) != pLast)
			abort();
	}
	return 0;
}
