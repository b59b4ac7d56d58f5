// The "rs_" console commands of the resource manager: reloading resource classes
// during development and dumps of the class and resource tables. The dumps go to the
// system log and the console, the separator lines of the sorted dump to the log only.
#include "WDataCore.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_Misc.h"
#include "XRSurfaceContext.h"

#include <algorithm>
#include <vector>

// Each name is bound to a member handler of the same form, which gets its arguments in a
// CScriptArgs and leaves the result value untouched, as every command is registered as void. The
// two commands with an <i_expr> read that number themselves, as argument 0.
void CWorldDataCore::Register(CParser& _Parser)
{
	_Parser.RegCommand("rs_updatesurfaces", &CWorldDataCore::Con_RS_UpdateSurfaces, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_updateanims", &CWorldDataCore::Con_RS_UpdateAnims, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_updatemodels", &CWorldDataCore::Con_RS_UpdateXMD, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_classes", &CWorldDataCore::Con_RS_Classes, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_resources", &CWorldDataCore::Con_RS_Resources, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_resourcesbyclass<i_expr>", &CWorldDataCore::Con_RS_ResourcesByClass, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_resourcessorted", &CWorldDataCore::Con_RS_ResourcesSorted, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rs_asynccacheblock <i_expr>", &CWorldDataCore::Con_RS_AsyncCacheBlock, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

// The surface context is looked up by its registered name at each call. A null pSC covers both a
// missing object and one of another type, and the command then ends without output. spObj holds
// the reference that pSC relies on until the end.
void CWorldDataCore::Con_RS_UpdateSurfaces(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_UpdateSurfaces, WORLDDATA);
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT");
	CXR_SurfaceContext* pSC = dynamic_cast<CXR_SurfaceContext*>(spObj.Get());
	if (!pSC)
		return;
	// The folder name is appended without a separator, so the world path has to end in one.
	pSC->UpdateSurfaceFolder(GetWorldPath() + "Surfaces\\");
	ConsoleWriteL(CStr("        %d surfaces.", pSC->GetNumSurfaces()));
}

void CWorldDataCore::Con_RS_UpdateAnims(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_UpdateAnims, WORLDDATA);
	UpdateResourceClass("ANM");
}

void CWorldDataCore::Con_RS_UpdateXMD(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_UpdateXMD, WORLDDATA);
	// Each call ends with its own broadcast of system message 4, so listeners get it three times
	// for this command.
	UpdateResourceClass("XMD");
	UpdateResourceClass("CTM");
	UpdateResourceClass("CMF");
}

void CWorldDataCore::Con_RS_Classes(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_Classes, WORLDDATA);
	DumpClasses();
}

void CWorldDataCore::Con_RS_Resources(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_Resources, WORLDDATA);
	DumpResources();
}

void CWorldDataCore::Con_RS_ResourcesByClass(const CScriptArgs& _Args, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_ResourcesByClass, WORLDDATA);
	DumpResourcesByClass(_Args.GetInt(0));
}

void CWorldDataCore::Con_RS_ResourcesSorted(const CScriptArgs&, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_ResourcesSorted, WORLDDATA);
	DumpResourcesSorted();
}

void CWorldDataCore::Con_RS_AsyncCacheBlock(const CScriptArgs& _Args, NumStrValue&)
{
	MSCOPE(CWorldDataCore::Con_RS_AsyncCacheBlock, WORLDDATA);
	AsyncCacheBlock(_Args.GetInt(0));
}

// The sums are kept in the class descriptors themselves, so without the zeroing a second dump
// would add to the first. Two resources of class 3 using 100 and 50 give that class a count of 2
// and a memory sum of 150.
void CWorldDataCore::DumpClasses()
{
	// The totals are found again at each call.
	for (int i = 0; i < m_lClasses.Len(); i++)
	{
		m_lClasses[i].m_MemUsed = 0;
		m_lClasses[i].m_nResources = 0;
	}
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		CWResource* pRc = GetResource(i);
		if (!pRc)
			continue;
		const int iClass = pRc->GetClass();
		// The class number indexes m_lClasses below. A resource with a number outside the table is
		// left out of the class rows and so of the ALL line too.
		if (iClass < 0 || iClass >= m_lClasses.Len())
			continue;
		m_lClasses[iClass].m_MemUsed += pRc->m_MemUsed;
		m_lClasses[iClass].m_nResources++;
	}
	int nTotal = 0;
	int MemTotal = 0;
	for (int i = 0; i < m_lClasses.Len(); i++)
	{
		const CWD_ResourceClassDesc& Desc = m_lClasses[i];
		// TimeOut is the hibernate timeout; the unload timeout is not shown.
		ConsoleWriteL(CStr("%4.d, %4.d %s, TimeOut %.2f, MemUsed %9.d, %s", i, Desc.m_nResources, Desc.m_Prefix,
			fp64(Desc.m_HibernateTimeout), Desc.m_MemUsed, Desc.m_ClassName.Str()));
		nTotal += Desc.m_nResources;
		MemTotal += Desc.m_MemUsed;
	}
	ConsoleWriteL(CStr(" ALL, %4.d                    MemUsed %9.d", nTotal, MemTotal));
}

// Empty slots get a row as well, so row numbers run through the whole table and slot 0 shows a
// dash. The class is printed in hexadecimal but the flags in decimal: class 18 appears as 0012,
// flags 18 as 18.
void CWorldDataCore::DumpResources()
{
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		CWResource* pRc = GetResource(i);
		if (pRc)
			ConsoleWriteL(CStr("%4.d, %.4x, %4.d, %9.d, %s", i, pRc->GetClass(), int(pRc->m_Flags), pRc->m_MemUsed,
				pRc->m_Name.Str() ? pRc->m_Name.Str() : ""));
		else
			ConsoleWriteL(CStr("%4.d,  -", i));
	}
}

// The list holds plain pointers without references, so no resource may be removed before the
// printing ends. The class number is not checked; one that no resource has prints nothing.
void CWorldDataCore::DumpResourcesByClass(int _iClass)
{
	std::vector<CWResource*> lpRc;
	lpRc.reserve(size_t(m_lspResources.Len()));
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		CWResource* pRc = GetResource(i);
		if (pRc && pRc->GetClass() == _iClass)
			lpRc.push_back(pRc);
	}
	// Smallest first, with equal sizes left in slot order: slots 5, 9 and 12 using 300, 100 and
	// 100 come out as 9, 12, 5.
	std::stable_sort(lpRc.begin(), lpRc.end(), [](CWResource* _pA, CWResource* _pB) { return _pA->m_MemUsed < _pB->m_MemUsed; });
	// Sorting loses the slot order, so the index comes from the resource's own m_iRc.
	for (CWResource* pRc : lpRc)
		ConsoleWriteL(CStr("%4.d, %.4x, %4.d, %9.d, %s", int(pRc->m_iRc), pRc->GetClass(), int(pRc->m_Flags), pRc->m_MemUsed,
			pRc->m_Name.Str() ? pRc->m_Name.Str() : ""));
}

// Makes one pass over the resource table per class. A separator precedes each class and one closes
// the dump, so 23 classes give 24 lines, and a class without resources shows as two separators in
// a row.
void CWorldDataCore::DumpResourcesSorted()
{
	const CStr Dashes = CStr('-', 82);
	for (int i = 0; i < m_lClasses.Len(); i++)
	{
		LogToSystemLog(Dashes);
		DumpResourcesByClass(i);
	}
	LogToSystemLog(Dashes);
}
