// CMapData: requests by name, entries by index, the include step, object creation and
// templates, folder scans, the demo entries and the dump.
#include "WMapData.h"

#include "WClass.h"
#include "WDataRes_Anim.h"
#include "WDataRes_AnimGraph.h"
#include "WDataRes_Core.h"
#include "WDataRes_MiscMedia.h"
#include "WDataRes_Sound.h"
#include "WDataRes_XW.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"
#include "Misc/MConsole_Write.h"
#include "XRModel.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>

// Maps resource names to small indices for one world and hands out the resources behind them. A
// request builds a prefixed name, tries the hash, and only on a miss asks the manager in
// m_spWData, appends the answer and runs the include step, which may request more names in turn.
// Setting entries by index, as a demo read does, skips the include step. The getters load on
// demand and answer null when the entry does not fit. Create must run before names can be added,
// since it supplies the manager and the empty entry 0.
MRTC_IMPLEMENT_DYNAMIC(CMapData, CReferenceCount);

namespace
{
// Whether the part of a full resource name after its prefix stays inside the data
// folders: not absolute, no ".." part.
bool IsSafeResourceName(const char* _pName)
{
	if (!_pName)
		return true;
	// The first four characters count as the prefix with its colon, so a name of four characters
	// or fewer has nothing left to check and passes.
	const size_t Len = strlen(_pName);
	const char* pRest = (Len > 4) ? _pName + 4 : _pName + Len;
	if (pRest[0] == '\\' || pRest[0] == '/')
		return false;
	const char* pPart = pRest;
	for (const char* p = pRest;; p++)
		if (*p == 0 || *p == '\\' || *p == '/' || *p == ':')
		{
			// A part is refused only when it is exactly two dots: in "abc:x\..\y" the test hits at
			// the second backslash, while "a..b" passes because that part is four characters long.
			if (p - pPart == 2 && pPart[0] == '.' && pPart[1] == '.')
				return false;
			if (*p == 0)
				return true;
			pPart = p + 1;
		}
}

const char* const g_pLine = "----------------------------------------------------------------------------------";
} // namespace

CMapData::CMapData() : m_Flags(0), m_pWServer(nullptr) {}

CMapData::~CMapData()
{
	// The resources go before the reference to the manager. Left to the implicit order, members
	// die in reverse of their declaration, and m_spWData would be let go ahead of the list.
	m_lspResources.Clear();
	m_spHash = nullptr;
	m_spWData = nullptr;
}

// ---------------------------------------------------------------------------------
// Set-up and forwarding
// ---------------------------------------------------------------------------------
void CMapData::Create(spCWorldData _spWData)
{
	m_spWData = _spWData;
	m_lspResources.Clear();
	m_lspResources.SetGrow(1024);
	// Takes index 0 with an empty entry, so the first real resource gets index 1 and 0 can mean
	// "none" in every request.
	m_lspResources.Add(spCWResource());
}

// Replaces the whole flag set. With MAPDATA_CLOSED in it, names already in the hash still resolve,
// but new ones are no longer added.
void CMapData::SetFlags(int _Flags) { m_Flags = uint32(_Flags); }
int CMapData::GetFlags() { return int(m_Flags); }

void CMapData::SetWorld(CStr _FileName)
{
	CStr Name = _FileName;
	Name.Trim();
	// For example, "Worlds\Test.xw" becomes "Test.XW". GetWorldResource puts this name into the
	// keys of "$WORLD" requests.
	m_WorldName = Name.GetFilenameNoExt() + ".XW";
}

CStr CMapData::GetWorld() { return m_WorldName; }
// This and the forwards below also work before Create: without a manager they answer an empty
// value, null or 0, or do nothing.
CStr CMapData::ResolvePath(CStr _Name) { return m_spWData ? m_spWData->ResolvePath(_Name, true) : CStr(); }
CStr CMapData::ResolveFolder(CStr _Name) { return m_spWData ? m_spWData->ResolveFolder(_Name) : CStr(); }
TList_SortableVector<CStr> CMapData::ListFiles(CStr _Folder, bool _bFolders)
{
	return m_spWData ? m_spWData->ListFiles(_Folder, _bFolders) : TList_SortableVector<CStr>();
}
CRegistry* CMapData::GetRegistry() { return m_spWData ? m_spWData->GetRegistry() : nullptr; }
int CMapData::Resource_GetCreateFlags() { return m_spWData ? m_spWData->Resource_GetCreateFlags() : 0; }
void CMapData::Resource_PushCreateFlags(int _Flags)
{
	if (m_spWData)
		m_spWData->Resource_PushCreateFlags(_Flags);
}
void CMapData::Resource_PopCreateFlags()
{
	if (m_spWData)
		m_spWData->Resource_PopCreateFlags();
}

// ---------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------
int CMapData::GetNumResources() { return m_lspResources.Len(); }

void CMapData::SetNumResources(int _n)
{
	// The count may equal MAX_RESOURCES, as the highest index is then 32767, the largest value a
	// signed 16-bit field holds.
	if (_n < 0 || _n > MAX_RESOURCES)
		ThrowError("SetNumResources", CStr("Invalid number of resources. (%d)", _n).Str());
	m_lspResources.Clear();
	m_lspResources.SetLen(_n);
	// The old names point at entries that are gone. The next UpdateHashTable call makes a new hash
	// and fills it from the list.
	m_spHash = nullptr;
}

int CMapData::GetResourceWorldIndex(int _iRc)
{
	// Unlike GetResourceName and GetResourceClass, this does not test WRESOURCE_FAILED, so a
	// failed resource still reports its manager index.
	if (_iRc < 0 || _iRc >= m_lspResources.Len() || !m_lspResources[_iRc])
		return 0;
	return m_lspResources[_iRc]->m_iRc;
}

CStr CMapData::GetResourceName(int _iRc)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len() || !m_lspResources[_iRc] ||
		(m_lspResources[_iRc]->m_Flags & WRESOURCE_FAILED))
		return CStr();
	return m_lspResources[_iRc]->GetName();
}

int CMapData::GetResourceClass(int _iRc)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len() || !m_lspResources[_iRc] ||
		(m_lspResources[_iRc]->m_Flags & WRESOURCE_FAILED))
		return -1;
	return m_lspResources[_iRc]->GetClass();
}

// Brings the hash in line with one entry. An index within the hash's capacity only has its own
// name replaced; one beyond it makes the hash larger and enters the whole list again.
void CMapData::UpdateHashTable(int _iRc)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len())
		return;
	if (!m_spHash)
	{
		m_spHash = new CStringHash;
		if (!m_spHash)
			ThrowMemError("UpdateHashTable");
	}
	// A hash that has just been allocated but not created counts as capacity 0, which sends even
	// the first entry to the rebuild below.
	const int Capacity = m_spHash->IsCreated() ? m_spHash->GetNumIDs() : 0;
	if (_iRc < Capacity)
	{
		m_spHash->Insert(_iRc, GetResourceName(_iRc));
		return;
	}
	if (Capacity < m_lspResources.Len())
	{
		// The hash numbers its names in 16 bits; the list never passes MAX_RESOURCES.
		int n = 2 * m_lspResources.Len();
		// Doubling keeps rebuilds rare: 100 entries give 200, raised to 512; 513 entries give
		// 1026; 20000 entries give 40000, cut to 32768.
		n = (n < 512) ? 512 : ((n > MAX_RESOURCES) ? int(MAX_RESOURCES) : n);
		m_spHash->Create(n, false, 8);
		for (int i = 0; i < m_lspResources.Len(); i++)
			m_spHash->Insert(i, GetResourceName(i));
	}
}

// Fills one existing entry and never lengthens the list, so SetNumResources has to make room
// first. PostCreateResource is not called, so no include handler runs for entries set this way.
bool CMapData::SetResource(int _iRc, const char* _pName, int _iClass)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len())
		return false;
	spCWResource spRc;
	// Class -1, a missing manager or a refused name leaves spRc null, and the entry is then
	// emptied below like a failed one.
	if (_iClass != -1 && m_spWData && IsSafeResourceName(_pName))
		spRc = m_spWData->GetResourceRef(m_spWData->GetResourceIndex(_pName, _iClass, this));
	m_lspResources[_iRc] = spRc;
	if (!spRc || (spRc->m_Flags & WRESOURCE_FAILED))
	{
		// Entry 0 is normally empty, so failing to fill it is not worth a log line.
		if (_iRc != 0)
			ConsoleWriteL(CStr("(CMapData::SetResource) Failed creating resource %d, Name %s, Class %d", _iRc,
				_pName ? _pName : "", _iClass));
		m_lspResources[_iRc] = nullptr;
	}
	// The entry's name in the hash follows the entry, also when it was emptied.
	if (m_spHash || m_lspResources[_iRc])
		UpdateHashTable(_iRc);
	return m_lspResources[_iRc] != nullptr;
}

// ---------------------------------------------------------------------------------
// Requests by name
// ---------------------------------------------------------------------------------
int CMapData::AppendResource(int _iWRc)
{
	// The manager is used without a test because callers get here only after LookupByName answered
	// -1, which it does only when m_spWData is set.
	spCWResource spRc = m_spWData->GetResourceRef(_iWRc);
	if (!spRc)
		return 0;
	const int iRc = m_lspResources.Add(spRc);
	// The name must be in the hash before the include step. A handler that requests this same
	// resource again then finds the index instead of appending a second entry and running the
	// include step once more.
	UpdateHashTable(iRc);
	PostCreateResource(iRc);
	return iRc;
}

int CMapData::LookupByName(const char* _pName, bool _bReport, const char* _pFunction)
{
	if (!_pName)
		return 0;
	// The hash is asked before the closed flag is tested, so a closed mapping goes on serving what
	// it holds.
	if (m_spHash && m_spHash->IsCreated())
	{
		const int i = m_spHash->GetIndex(_pName);
		// Index 0 is the empty entry, so a hit there counts as not found.
		if (i > 0)
			return i;
	}
	if (m_Flags & MAPDATA_CLOSED)
	{
		if (_bReport)
			ConsoleWriteL(CStr("\xA7"
							   "cf00ERROR: (CMapData::GetResourceIndex) Non-existing resource requested: %s",
				_pName));
		return 0;
	}
	// A list of length 0 means Create has not put in entry 0 yet; appending now would give a real
	// resource the index that means "none".
	if (!m_spWData || m_lspResources.Len() == 0)
		return 0;
	// With 32768 entries the next index would be 32768, one more than the 16-bit fields of objects
	// can hold.
	if (m_lspResources.Len() >= MAX_RESOURCES)
		ThrowError(_pFunction, "Map data full.");
	return -1;
}

int CMapData::GetResourceIndex(const char* _pName, int _iClass)
{
	MSCOPE(CMapData::GetResourceIndex, MAPDATA);
	// A miss on a class name is not reported here, because GetResourceIndex_Class goes on to try
	// the name as a template and that second request does the reporting.
	const int i = LookupByName(_pName, _iClass != WRESOURCE_CLASS_CLASS, "GetResourceIndex");
	// An answer of 0 is final and means no resource; only -1 leads on to the manager.
	if (i >= 0)
		return i;
	const int iWRc = m_spWData->GetResourceIndex(_pName, _iClass, this);
	return iWRc ? AppendResource(iWRc) : 0;
}

int CMapData::GetResourceIndex_2(const char* _pName)
{
	MSCOPE(CMapData::GetResourceIndex_2, MAPDATA);
	const int i = LookupByName(_pName, true, "GetResourceIndex_2");
	if (i >= 0)
		return i;
	const int iWRc = m_spWData->GetResourceIndex_2(_pName, this);
	return iWRc ? AppendResource(iWRc) : 0;
}

// Builds the full name under which the hash and the manager know a resource. Without a manager the
// prefix is empty and the name starts with the colon.
CStr CMapData::Key(int _iClass, const char* _pName)
{
	const char* pPrefix = m_spWData ? m_spWData->GetResourceClassPrefix(_iClass) : "";
	CStr Key = CStr(pPrefix) + ":" + (_pName ? _pName : "");
	return (Key.Len() > 251) ? Key.Left(251) : Key;
}

int CMapData::GetWorldResource(const char* _pName, int _iClass)
{
	const CStr Name(_pName ? _pName : "");
	if (Name.Find("$WORLD") < 0)
		return GetResourceIndex(Key(_iClass, _pName).Str(), _iClass);
	// In world "Test.XW", "$WORLD:3" asks for "Test.XW:3" behind the class prefix, and plain
	// "$WORLD" has no colon and asks for "Test.XW:0".
	const int iColon = Name.Find(":");
	const int n = (iColon >= 0) ? Name.SubStrFrom(iColon + 1).Val_int() : 0;
	CStr Key("%s:%s:%d", m_spWData ? m_spWData->GetResourceClassPrefix(_iClass) : "", m_WorldName.Str(), n);
	if (Key.Len() > 251)
		Key = Key.Left(251);
	return GetResourceIndex(Key.Str(), _iClass);
}

// Picks the resource class from the name alone, and the order of the tests matters: a name holding
// ".XW" in any case is a world model, then comes a custom model, and whatever is left is taken as
// an XMD file.
int CMapData::GetResourceIndex_Model(const char* _pName)
{
	MSCOPE(CMapData::GetResourceIndex_Model, MAPDATA);
	const CStr Name(_pName ? _pName : "");
	if (Name.UpperCase().Find(".XW") >= 0)
		return GetResourceIndex(Key(WRESOURCE_CLASS_BSPMODEL, _pName).Str(), WRESOURCE_CLASS_BSPMODEL);
	CStr Rest = Name;
	// The text before the first colon selects a custom model: "Foo:1,2" is one when a runtime
	// class "CXR_Model_Foo" is registered. The key still carries the full name, parameters
	// included.
	const CStr Suffix = Rest.GetStrSep(":");
	if (MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass((CStr("CXR_Model_") + Suffix).Str()))
		return GetResourceIndex(Key(WRESOURCE_CLASS_CUSTOMMODEL, _pName).Str(), WRESOURCE_CLASS_CUSTOMMODEL);
	return GetResourceIndex(Key(WRESOURCE_CLASS_XMD, _pName).Str(), WRESOURCE_CLASS_XMD);
}

int CMapData::GetResourceIndex_BSPModel(const char* _pName) { return GetWorldResource(_pName, WRESOURCE_CLASS_BSPMODEL); }
int CMapData::GetResourceIndex_BSPModel2(const char* _pName) { return GetWorldResource(_pName, WRESOURCE_CLASS_XW2MODEL); }
int CMapData::GetResourceIndex_XWResource(const char* _pName) { return GetWorldResource(_pName, WRESOURCE_CLASS_XWRESOURCE); }
int CMapData::GetResourceIndex_XWNavGrid(const char* _pName) { return GetWorldResource(_pName, WRESOURCE_CLASS_XWNAVGRID); }
int CMapData::GetResourceIndex_XWNavGraph(const char* _pName) { return GetWorldResource(_pName, WRESOURCE_CLASS_XWNAVGRAPH); }

int CMapData::GetResourceIndex_CustomModel(const char* _pName)
{
	// The request is still carried out after the log line, but always as a custom model, without
	// the tests GetResourceIndex_Model makes.
	LogToSystemLog("(CMapData::GetResourceIndex_CustomModel) This function is obsolete. Use "
				   "CMapData::GetResourceIndex_Model() instead.");
	return GetResourceIndex(Key(WRESOURCE_CLASS_CUSTOMMODEL, _pName).Str(), WRESOURCE_CLASS_CUSTOMMODEL);
}

// Defines a request whose class follows from the function alone: the name gets the prefix of Class
// and goes through GetResourceIndex.
#define MAPDATA_PLAIN_REQUEST(Func, Class) \
	int CMapData::Func(const char* _pName) { return GetResourceIndex(Key(Class, _pName).Str(), Class); }
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Wave, WRESOURCE_CLASS_WAVE)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Anim, WRESOURCE_CLASS_ANIM)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_AnimList, WRESOURCE_CLASS_ANIMLIST)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_AnimGraph, WRESOURCE_CLASS_ANIMGRAPH)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_AGAnimList, WRESOURCE_CLASS_AGANIMLIST)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Dialogue, WRESOURCE_CLASS_DIALOGUE)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Registry, WRESOURCE_CLASS_REGISTRY)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Surface, WRESOURCE_CLASS_SURFACE)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_XFC, WRESOURCE_CLASS_FONT)
MAPDATA_PLAIN_REQUEST(GetResourceIndex_Template, WRESOURCE_CLASS_TEMPLATE)
#undef MAPDATA_PLAIN_REQUEST

int CMapData::GetResourceIndex_Sound(const char* _pName)
{
	// A leading '$' marks a wave rather than a sound, so the index may belong to either class.
	// GetResource_SoundDesc accepts both.
	if (_pName && _pName[0] == '$')
		return GetResourceIndex_Wave(_pName);
	return GetResourceIndex(Key(WRESOURCE_CLASS_SOUND, _pName).Str(), WRESOURCE_CLASS_SOUND);
}

int CMapData::GetResourceIndex_Class(const char* _pName)
{
	MSCOPE(CMapData::GetResourceIndex_Class, MAPDATA);
	const int i = GetResourceIndex(Key(WRESOURCE_CLASS_CLASS, _pName).Str(), WRESOURCE_CLASS_CLASS);
	if (i >= 1)
		return i;
	// A class name that is a template's: the template is included, the answer is 0.
	GetResourceIndex_Template(_pName);
	return 0;
}

// ---------------------------------------------------------------------------------
// The include step
// ---------------------------------------------------------------------------------
void CMapData::PostCreateResource(int _iRc)
{
	MSCOPE(CMapData::PostCreateResource, WORLD_CWOBJECT);
	if (_iRc < 0 || _iRc >= m_lspResources.Len() || !m_lspResources[_iRc])
		return;
	// This local reference keeps the resource alive while the handlers below append to the list or
	// change it.
	spCWResource spRc = m_lspResources[_iRc];
	if (spRc->m_Flags & WRESOURCE_FAILED)
		return;
	{
		MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
		// The two masks share no bit and together cover the byte: bits of 0x0D stay with the
		// resource and the others come from the create flags. Flags 0x15 and create flags 0x83
		// give 0x05 | 0x82 = 0x87. The lock keeps the read and the write together.
		spRc->m_Flags = uint8((spRc->m_Flags & 0x0D) | (Resource_GetCreateFlags() & 0xF2));
	}
	if (spRc->GetClass() == WRESOURCE_CLASS_CLASS)
	{
		MSCOPE(OnIncludeClass, MAPDATA);
		// The runtime class can be read only after loading, and loading may fail, so the failed
		// flag is tested again after the wait.
		m_spWData->Resource_loadWait(spRc->m_iRc);
		CWRes_Class* pClass = dynamic_cast<CWRes_Class*>(spRc.Get());
		if (pClass && pClass->GetRuntimeClass() && !(spRc->m_Flags & WRESOURCE_FAILED))
			pClass->GetRuntimeClass()->m_pfnOnIncludeClass(this, m_pWServer);
	}
	else if (spRc->GetClass() == WRESOURCE_CLASS_TEMPLATE)
	{
		MSCOPE(OnIncludeTemplate, MAPDATA);
		m_spWData->Resource_loadWait(spRc->m_iRc);
		CWRes_Template* pTemplate = dynamic_cast<CWRes_Template*>(spRc.Get());
		if (!pTemplate || (spRc->m_Flags & WRESOURCE_FAILED))
			return;
		for (int i = 0; i < pTemplate->m_lspObjects.Len(); i++)
		{
			spCRegistry spObj = pTemplate->m_lspObjects[i];
			// A class new to the mapping is appended by this request, so its own include handler
			// has run before the template handler below is called for the object.
			const int c = GetResourceIndex_Class(spObj->GetValue("CLASSNAME").Str());
			if (c < 1 || c >= m_lspResources.Len() || !m_lspResources[c])
				break;
			CWResource* pClassRc = m_lspResources[c];
			if (!pClassRc->IsLoaded())
				m_spWData->Resource_loadWait(pClassRc->m_iRc);
			if (pClassRc->m_Flags & WRESOURCE_FAILED)
				break;
			CWRes_Class* pClass = dynamic_cast<CWRes_Class*>(pClassRc);
			if (!pClass || !pClass->GetRuntimeClass())
				ThrowError("PostCreateResource", "Internal error.");
			pClass->GetRuntimeClass()->m_pfnOnIncludeTemplate(spObj, this, m_pWServer);
		}
	}
}

// ---------------------------------------------------------------------------------
// Objects and templates
// ---------------------------------------------------------------------------------
CWObject* CMapData::CreateObject(const char* _pClassName)
{
	MSCOPE(CMapData::CreateObject, WORLD_CWOBJECT);
	// The class need not have been requested before: this adds it when the mapping is open. A
	// template's name answers 0 and so gives no object.
	const int c = GetResourceIndex_Class(_pClassName);
	if (c <= 0 || c >= m_lspResources.Len() || !m_lspResources[c])
		return nullptr;
	CWResource* pRc = m_lspResources[c];
	if (!pRc->IsLoaded())
		m_spWData->Resource_loadWait(pRc->m_iRc);
	if (pRc->m_Flags & WRESOURCE_FAILED)
		return nullptr;
	CWRes_Class* pClass = dynamic_cast<CWRes_Class*>(pRc);
	if (!pClass || !pClass->GetRuntimeClass())
		ThrowError("CreateObject", "Resource was not a class.");
	MRTC_RuntimeClass_WObject* pRTC = pClass->GetRuntimeClass();
	CReferenceCount* pObj = pRTC->m_pfnCreateObject ? pRTC->m_pfnCreateObject() : nullptr;
	if (!pObj)
		ThrowMemError("CreateObject");
	CWObject* pWObj = static_cast<CWObject*>(pObj);
	// Ties the object to its runtime class and map index. The cast to 16 bits loses nothing, since
	// requests by name stop at index 32767.
	pWObj->m_pRTC = pRTC;
	pWObj->m_iClass = int16(c);
	return pWObj;
}

TThinArray<spCRegistry>* CMapData::GetTemplate(const char* _pName, TThinArray<CMat4Dfp32>** _ppMatrices)
{
	const int t = GetResourceIndex_Template(_pName);
	if (t <= 0 || t >= m_lspResources.Len() || !m_lspResources[t])
		return nullptr;
	CWResource* pRc = m_lspResources[t];
	if (!pRc->IsLoaded())
		m_spWData->Resource_loadWait(pRc->m_iRc);
	if (pRc->m_Flags & WRESOURCE_FAILED)
		return nullptr;
	CWRes_Template* pTemplate = dynamic_cast<CWRes_Template*>(pRc);
	if (!pTemplate)
		ThrowError("CreateObject", "Resource was not a template.");
	// Written only on success; when the function answers null, the caller's pointer keeps its old
	// value.
	if (_ppMatrices)
		*_ppMatrices = &pTemplate->m_lPositions;
	return &pTemplate->m_lspObjects;
}

// ---------------------------------------------------------------------------------
// Typed getters
// ---------------------------------------------------------------------------------
CWResource* CMapData::GetLoaded(int _iRc)
{
	if (_iRc < 0 || _iRc >= m_lspResources.Len() || !m_lspResources[_iRc])
		return nullptr;
	CWResource* pRc = m_lspResources[_iRc];
	// Loading can set the failed flag, so that flag is read only after the wait. Without a manager
	// nothing can be loaded and the resource is returned as it stands.
	if (!pRc->IsLoaded() && m_spWData)
		m_spWData->Resource_loadWait(pRc->m_iRc);
	return (pRc->m_Flags & WRESOURCE_FAILED) ? nullptr : pRc;
}

MRTC_RuntimeClass_WObject* CMapData::GetResource_Class(int _iRc)
{
	// GetLoaded may answer null, and dynamic_cast passes a null pointer through, so one test of
	// the result covers a bad index, a failed load and a wrong type.
	CWRes_Class* pClass = dynamic_cast<CWRes_Class*>(GetLoaded(_iRc));
	return pClass ? pClass->GetRuntimeClass() : nullptr;
}

void* CMapData::GetResource_ClassStatistics(int _iRc)
{
	CWRes_Class* pClass = dynamic_cast<CWRes_Class*>(GetLoaded(_iRc));
	return pClass ? pClass->GetStatistics() : nullptr;
}

CRegistry* CMapData::GetResource_Registry(int _iRc)
{
	CWRes_Registry* pReg = dynamic_cast<CWRes_Registry*>(GetLoaded(_iRc));
	return pReg ? pReg->GetRegistry() : nullptr;
}

CXR_Model* CMapData::GetResource_Model(int _iRc)
{
	// Goes by type and not by class number, since GetResourceIndex_Model can hand out entries of
	// three resource classes.
	CWRes_Model* pModel = dynamic_cast<CWRes_Model*>(GetLoaded(_iRc));
	if (!pModel)
		return nullptr;
	pModel->m_LastUse = m_spWData ? m_spWData->m_Clock : 0.0f;
	return pModel->GetModel();
}

namespace
{
// The resource when it is of the class and of the resource class T, else null.
template <class T>
T* OfClass(CWResource* _pRc, int _iClass)
{
	// The null test must come first, because typeid on a dereferenced null pointer throws.
	if (!_pRc || _pRc->GetClass() != _iClass)
		return nullptr;
	// Resources are nearly always of exactly the type asked for, and comparing types is
	// far cheaper than a full cast (game code looks resources up every tick).
	if (typeid(*_pRc) == typeid(T))
		return static_cast<T*>(_pRc);
	return dynamic_cast<T*>(_pRc);
}
} // namespace

CXR_Anim_Base* CMapData::GetResource_Anim(int _iRc)
{
	CWRes_Anim* pAnim = OfClass<CWRes_Anim>(GetLoaded(_iRc), WRESOURCE_CLASS_ANIM);
	if (!pAnim)
		return nullptr;
	pAnim->m_LastUse = m_spWData ? m_spWData->m_Clock : 0.0f;
	return pAnim->GetAnim();
}

CSC_SFXDesc* CMapData::GetResource_SoundDesc(int _iRc)
{
	// Loaded once and tried as both classes; a null pointer falls through both tests to the null
	// at the end.
	CWResource* pRc = GetLoaded(_iRc);
	if (CWRes_Sound* pSound = OfClass<CWRes_Sound>(pRc, WRESOURCE_CLASS_SOUND))
		return pSound->GetSFXDesc();
	if (CWRes_Wave* pWave = OfClass<CWRes_Wave>(pRc, WRESOURCE_CLASS_WAVE))
		return pWave->GetSFXDesc();
	return nullptr;
}

CWRes_Dialogue* CMapData::GetResource_Dialogue(int _iRc)
{
	return OfClass<CWRes_Dialogue>(GetLoaded(_iRc), WRESOURCE_CLASS_DIALOGUE);
}

CWRes_AnimGraph* CMapData::GetResource_AnimGraph(int _iRc)
{
	return OfClass<CWRes_AnimGraph>(GetLoaded(_iRc), WRESOURCE_CLASS_ANIMGRAPH);
}

CWRes_AGAnimList* CMapData::GetResource_AnimList(int _iRc)
{
	// Pairs with GetResourceIndex_AGAnimList. An index from GetResourceIndex_AnimList is of class
	// ANIMLIST and gives null here.
	return OfClass<CWRes_AGAnimList>(GetLoaded(_iRc), WRESOURCE_CLASS_AGANIMLIST);
}

CXW_Surface* CMapData::GetResource_Surface(int _iRc)
{
	CWRes_Surface* pSurface = OfClass<CWRes_Surface>(GetLoaded(_iRc), WRESOURCE_CLASS_SURFACE);
	return pSurface ? pSurface->GetSurface() : nullptr;
}

CRC_Font* CMapData::GetResource_XFC(int _iRc)
{
	CWRes_XFC* pFont = OfClass<CWRes_XFC>(GetLoaded(_iRc), WRESOURCE_CLASS_FONT);
	return pFont ? pFont->GetFont() : nullptr;
}

void* CMapData::GetResource_XWResource(int _iRc, int& _Size)
{
	// Set first, so that every early return leaves the caller with a size of 0.
	_Size = 0;
	CWRes_XWResource* pData = OfClass<CWRes_XWResource>(GetLoaded(_iRc), WRESOURCE_CLASS_XWRESOURCE);
	if (!pData)
		return nullptr;
	_Size = pData->GetDataSize();
	return pData->GetData();
}

CXR_BlockNav_Grid* CMapData::GetResource_XWNavGrid(int _iRc)
{
	CWRes_XWNavGrid* pGrid = OfClass<CWRes_XWNavGrid>(GetLoaded(_iRc), WRESOURCE_CLASS_XWNAVGRID);
	return pGrid ? pGrid->GetNavGrid() : nullptr;
}

CXR_NavGraph* CMapData::GetResource_XWNavGraph(int _iRc)
{
	CWRes_XWNavGraph* pGraph = OfClass<CWRes_XWNavGraph>(GetLoaded(_iRc), WRESOURCE_CLASS_XWNAVGRAPH);
	return pGraph ? pGraph->GetNavGraph() : nullptr;
}

// ---------------------------------------------------------------------------------
// Folder scans
// ---------------------------------------------------------------------------------
void CMapData::ScanDirectory(CStr _Base, CStr _Relative, const char* _pExt, int (CMapData::*_pfnRequest)(const char*))
{
	CDirectoryNode Dir;
	// The search path is _Base, _Relative and the pattern, but the requested names leave _Base
	// out: with _Relative "Props", the file "Crate.xmd" is requested as "Props\Crate".
	Dir.ReadDirectory(_Base + _Relative + "\\*.*");
	for (int i = 0; i < Dir.GetFileCount(); i++)
	{
		CDir_FileRec* pRec = Dir.GetFileRec(i);
		if (pRec->IsDirectory())
		{
			// Following "." or ".." would scan the same folders again without end.
			if (pRec->m_Name != "." && pRec->m_Name != "..")
				ScanDirectory(_Base, CStr("%s\\%s", _Relative.Str(), pRec->m_Name.Str()), _pExt, _pfnRequest);
		}
		else if (pRec->m_Ext.UpperCase() == _pExt)
			(this->*_pfnRequest)((_Relative + "\\" + pRec->m_Name.GetFilenameNoExt()).Str());
	}
}

void CMapData::ScanModelDirectory(CStr _Base, CStr _Relative)
{
	// The extension must be given in upper case, since ScanDirectory compares it with the
	// upper-cased extension of the file.
	ScanDirectory(_Base, _Relative, "XMD", &CMapData::GetResourceIndex_Model);
}

void CMapData::ScanAnimDirectory(CStr _Base, CStr _Relative)
{
	ScanDirectory(_Base, _Relative, "XSA", &CMapData::GetResourceIndex_Anim);
}

void CMapData::IncludeModelDirectory(CStr _Relative)
{
	// _Base ends in a backslash because ScanDirectory adds none between it and _Relative.
	if (m_spWData)
		ScanModelDirectory(m_spWData->GetWorldPath() + "MODELS\\", _Relative);
}

void CMapData::IncludeAnimDirectory(CStr _Relative)
{
	if (m_spWData)
		ScanAnimDirectory(m_spWData->GetWorldPath() + "ANIM\\", _Relative);
}

// ---------------------------------------------------------------------------------
// Demo entries and the dump
// ---------------------------------------------------------------------------------
void CMapData::Write(CDataFile* _pDFile)
{
	_pDFile->BeginEntry("NAME");
	m_WorldName.Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(0, 0);

	const int n = GetNumResources();
	_pDFile->BeginEntry("RESOURCES");
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < n; i++)
	{
		// Empty and failed entries are written too, as class -1 with an empty name. Leaving them
		// out would shift the indices of all later entries.
		spFile->WriteLE(int32(GetResourceClass(i)));
		GetResourceName(i).Write(spFile.Get());
	}
	// The count travels as the entry's user data, where Read picks it up with GetUserData.
	_pDFile->EndEntry(n, 0);
}

void CMapData::Read(CDataFile* _pDFile)
{
	// Each search is wrapped in a push and a pop, so "RESOURCES" is looked for from the same place
	// as "NAME" and the caller gets its position back, also before a throw.
	_pDFile->PushPosition();
	if (!_pDFile->GetNext("NAME"))
	{
		_pDFile->PopPosition();
		ThrowError("Read", "Corrupt demo-file. (NAME)");
	}
	{
		TList_Vector<uint8> lData = _pDFile->ReadEntry();
		CCFile File;
		File.Open(lData, FILEMODE_READ | FILEMODE_BINARY);
		CStr Name;
		Name.Read(&File);
		m_WorldName = Name;
	}
	_pDFile->PopPosition();

	_pDFile->PushPosition();
	if (!_pDFile->GetNext("RESOURCES"))
	{
		_pDFile->PopPosition();
		ThrowError("Read", "Corrupt demo-file. (RESOURCES)");
	}
	// Each record takes at least 8 bytes (the class and an empty name).
	const int n = _pDFile->GetUserData();
	const int Size = _pDFile->GetEntrySize();
	// Three records need at least 24 bytes, so a count of 3 in a 20-byte entry throws. This
	// happens before SetNumResources, so the old list is still in place, although m_WorldName has
	// already been replaced.
	if (n < 0 || n > MAX_RESOURCES || int64(n) * 8 > int64(Size))
	{
		_pDFile->PopPosition();
		ThrowError("Read", "Corrupt demo-file. (RESOURCES)");
	}
	TList_Vector<uint8> lData = _pDFile->ReadEntry();
	_pDFile->PopPosition();
	CCFile File;
	File.Open(lData, FILEMODE_READ | FILEMODE_BINARY);
	SetNumResources(n);
	for (int i = 0; i < n; i++)
	{
		int32 iClass;
		File.ReadLE(iClass);
		CStr Name;
		Name.Read(&File);
		LogToSystemLog(CStr("(CMapData::Read) SetResource %d, %s", i, Name.Str()));
		// The answer is ignored on purpose of the numbering: a resource that cannot be set leaves
		// its entry empty, and those after it keep their indices.
		SetResource(i, Name.Str(), iClass);
	}
}

void CMapData::Dump(int)
{
	LogToSystemLog(g_pLine);
	LogToSystemLog(" MAPDATA RESOURCE-MAPPING");
	LogToSystemLog(g_pLine);
	for (int i = 0; i < m_lspResources.Len(); i++)
	{
		CWResource* pRc = m_lspResources[i];
		// The C library's formatter: "%4.d" prints no digit for 0.
		char Buffer[400];
		// Empty and failed entries still get a line, so the listing follows the map indices
		// without gaps. A name too long for the buffer is cut off by snprintf, which still ends
		// the string.
		if (pRc && !(pRc->m_Flags & WRESOURCE_FAILED))
			std::snprintf(Buffer, sizeof(Buffer), "%4.d, %4.d, %4.d, %s", i, int(pRc->m_iRc), int(pRc->GetClass()),
				pRc->GetName().Str());
		else
			std::snprintf(Buffer, sizeof(Buffer), "%4.d,  -", i);
		LogToSystemLog(Buffer);
	}
	LogToSystemLog(g_pLine);
}
