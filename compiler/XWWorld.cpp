// CXWorld: the world compiler's world and the entry that reads a map into it.
#include "XWWorld.h"

#include "MRTC_Exception.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "WTriMesh.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"
#include "XWXMP.h"

CXWorld::CXWorld() : m_bLandscapeLibLoaded(false), m_Flags(0)
{
}

CXWorld::~CXWorld()
{
}

void CXWorld::AddMap(const CStr& _Path, int _Flags)
{
	const CStr Ext = _Path.GetFilenameExtension().UpperCase();
	TPtr<CMAP_Parser> spParser = new CMAP_Parser;
	if (!spParser)
		ThrowMemError_static("CXWorld::AddMap");
	spParser->m_lspSurfaces = m_lspSurfaces; // shared, not copied
	spParser->m_ContentRoot = m_ContentRoot;

	// A map that fails adds nothing: the lists are cut back to their lengths before it.
	const int nModels = m_lspModels.Len();
	const int nAttributes = m_lspObjectAttributes.Len();
	try
	{
		if (Ext == "MAP")
			spParser->Load(_Path, this, _Flags);
		else if (Ext == "XMP")
			spParser->LoadXMP(_Path, this, _Flags & ~XMP_LOADFLAGS_SUBMAP);
		else
			ThrowError_static("CXWorld::AddMap", (CStr("Unsupported file format: ") + _Path).Str());
	}
	catch (...)
	{
		m_lspModels.SetLen(nModels);
		m_lspObjectAttributes.SetLen(nAttributes);
		throw;
	}
}
