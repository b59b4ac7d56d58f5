// The surface step of compile scripts:
//   CreateXSU  merges the surfaces of every matched surface script into one surface
//              container (a data file whose "SURFACES" entry holds the records),
//              each surface resolved to the version the "surfoptions" and "surfcaps"
//              keys choose.
#include "ZDK_Compiler.h"

#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <string>
#include <unordered_set>

namespace
{
// The capability bits a "surfcaps" text names, in bit order.
const char* g_lpZdkSurfaceCapsNames[] = {
	"tex2", "tex3", "tex4", "tex8", "cubemap", "nv20", "nv10", "generated", "gc_bump", "envmode2", "$$$", "ps2", nullptr,
};

} // namespace

int ZdkCompile_GetSurfaceCaps(CRegistry* _pNode)
{
	return _pNode->GetValue("surfcaps", CStr("-1")).TranslateFlags(g_lpZdkSurfaceCapsNames);
}

spCXW_Surface ZdkCompile_ResolveSurface(CXW_Surface* _pSurface, int _Options, int _Caps)
{
	// The version the platform draws takes the surface's place, no longer marked as
	// generated; what follows it in the chain stays with it.
	spCXW_Surface spVariant = _pSurface->GetSurface(_Options, _Caps);
	spVariant->m_Flags &= ~uint32(XW_SURFFLAGS_GENERATED);
	return spVariant;
}

// ---------------------------------------------------------------------------------
// CZdk_Compile_CreateXSU
// ---------------------------------------------------------------------------------
class CZdk_Compile_CreateXSU : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest) override
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT");
		CXR_SurfaceContext* pSC = dynamic_cast<CXR_SurfaceContext*>(spObj.Get());
		if (!pSC)
			ThrowError("ProcessFileList", "No surface context.");

		// The surfaces of every script, in list order. A script that does not read or
		// parse is named in the log and counted as an error, and the others are still
		// read, so one run shows every bad script.
		TList_Vector<spCXW_Surface> lspSurfaces;
		int nLeftOut = 0;
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			CStr Error;
			try
			{
				if (TPtr<CKeyContainerNode> spRoot = pSC->ReadSurfaceScriptOrError(_lFiles[i].Str(), false, Error))
					lspSurfaces.Add(pSC->ParseSurfaceNode(spRoot));
			}
			catch (CCException& _Ex)
			{
				Error = _Ex.GetMessage();
				if (!Error.Len())
					Error = "Unknown error.";
			}
			if (Error.Len())
			{
				LogToSystemLog(CStr("    ERROR: Surface script not read: ") + _lFiles[i] + ", " + Error);
				nLeftOut++;
			}
		}
		// A container without a script's surfaces would load with those surfaces
		// missing: the earlier container stays and the step fails.
		if (nLeftOut)
		{
			m_nErrors += nLeftOut;
			LogToSystemLog(CStr("    %d of %d surface scripts not read, ", nLeftOut, _lFiles.Len()) + _Dest + " not written.");
			return;
		}

		// Two surfaces of one name (letter case aside): the container loads both, and
		// lookups by name find the later one.
		{
			std::unordered_set<std::string> Names;
			for (int i = 0; i < lspSurfaces.Len(); i++)
			{
				const CStr Upper = lspSurfaces[i]->m_Name.UpperCase();
				if (!Names.insert(Upper.Str() ? Upper.Str() : "").second)
				{
					LogToSystemLog(CStr("    WARNING: Duplicate surface: %s", lspSurfaces[i]->m_Name.Str()));
					m_nWarnings++;
				}
			}
		}

		// Each surface as the platform will draw it, unless it keeps all its versions.
		const int Options = _pNode->GetValuei("surfoptions", 0);
		const int Caps = ZdkCompile_GetSurfaceCaps(_pNode);
		for (int i = 0; i < lspSurfaces.Len(); i++)
			if (!(lspSurfaces[i]->m_Flags & XW_SURFFLAGS_KEEPALLVERSIONS))
				lspSurfaces[i] = ZdkCompile_ResolveSurface(lspSurfaces[i], Options, Caps);

		LogToSystemLog(CStr("    %d surfaces", lspSurfaces.Len()));
		LogToSystemLog(CStr("    Writing ") + _Dest);
		// Written beside the target and renamed over it: a failed write keeps the
		// earlier container.
		CDataFile::WriteReplacing(_Dest.Str(), "ProcessFileList", [&](CDataFile& _DFile) {
			_DFile.BeginEntry("SURFACES");
			for (int i = 0; i < lspSurfaces.Len(); i++)
				lspSurfaces[i]->Write(_DFile.GetFile().Get());
			_DFile.EndEntry(lspSurfaces.Len(), 0);
		});
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_CreateXSU, CZdk_Compile_FileBrowser);
