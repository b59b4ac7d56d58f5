// Surface and font resources.
#include "WDataRes_MiscMedia.h"

#include "WDataRes_Models.h"

#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Font.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

MRTC_IMPLEMENT_DYNAMIC(CWRes_Surface, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_XFC, CReferenceCount);

namespace
{
CXR_SurfaceContext* SurfaceContext()
{
	// Looked up anew on each call instead of being cached. An absent object, or one of another
	// type, ends as null through the cast.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT");
	// The context stays registered while the resources use it.
	return dynamic_cast<CXR_SurfaceContext*>(spObj.Get());
}
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_Surface
// ---------------------------------------------------------------------------------
CWRes_Surface::CWRes_Surface() : m_SurfaceID(0) {}

bool CWRes_Surface::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	CXR_SurfaceContext* pSC = SurfaceContext();
	if (!pSC || m_Name.Len() <= 4)
		return false;
	// Only the ID is stored; GetSurface asks the context for the surface at each use, so no
	// surface pointer is held between calls.
	m_SurfaceID = pSC->GetSurfaceID(WRes_NameRest(m_Name).Str());
	return true;
}

CXW_Surface* CWRes_Surface::GetSurface()
{
	CXR_SurfaceContext* pSC = SurfaceContext();
	return pSC ? pSC->GetSurface(m_SurfaceID) : nullptr;
}

void CWRes_Surface::OnLoad()
{
	// A missing context or surface makes this a silent no-op.
	if (CXW_Surface* pSurface = GetSurface())
		pSurface->InitTextures(false);
}

void CWRes_Surface::OnPrecache(CXR_Engine*)
{
	if (CXW_Surface* pSurface = GetSurface())
		pSurface->SetTextureFlags(1, 1);
}

// ---------------------------------------------------------------------------------
// CWRes_XFC
// ---------------------------------------------------------------------------------
CWRes_XFC::~CWRes_XFC() { m_spFont = nullptr; }

bool CWRes_XFC::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_XFC::Create, RES_XFC);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	// Upper case comes first so that the search finds an extension written in any case:
	// "XFC:small" and "XFC:small.xfc" both lead to "FONTS\SMALL.XFC".
	CStr Name = WRes_NameRest(m_Name).UpperCase();
	if (Name.Find(".XFC") < 0)
		Name += ".XFC";
	const CStr Path = _pWData->ResolvePath(CStr("FONTS\\") + Name, true);
	if (!CDiskUtil::FileExists(Path))
		return false;
	TPtr<CRC_Font> spFont = new CRC_Font;
	if (!spFont)
		ThrowMemError("Create");
	// The font is held before it is read, so when the reader throws, the resource keeps the partly
	// read font until it is destroyed.
	m_spFont = spFont;
	spFont->ReadFromXFC(Path);
	return true;
}

CRC_Font* CWRes_XFC::GetFont() { return m_spFont; }
