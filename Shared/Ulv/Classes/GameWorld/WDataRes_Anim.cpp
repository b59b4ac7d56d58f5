// Animation and animation-list resources.
#include "WDataRes_Anim.h"

#include "WDataRes_Models.h"

#include "MDA_MemoryManager.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "XRAnim.h"

#include <climits>
#include <cstdlib>

// Two resource kinds are built here around one reader for chains of list files. A set resource
// only checks at creation that its file exists; the read happens in GetAnim, which OnLoad also
// goes through, so the set pointer is its load state. A list resource merges its chain of files
// into one registry, asks the manager for a set resource per slot, and later passes a slot's
// request on to that resource. Create must succeed first, since it stores the manager pointer that
// the path lookup needs.
MRTC_IMPLEMENT_DYNAMIC(CWRes_Anim, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_AnimList, CReferenceCount);

// ---------------------------------------------------------------------------------
// Animation-list files
// ---------------------------------------------------------------------------------
spCRegistry WRes_ReadAnimListChain(CObj* _pThrower, CWorldData* _pWData, const CStr& _Name,
	CStr (*_pfnPath)(CWorldData* _pWData, const CStr& _Name))
{
	spCRegistry spReg;
	TList_Vector<CStr> lRead;
	// The walk goes from the extending list towards its bases. If A extends B and B extends C,
	// spReg holds A, then B overlaid with A, then C overlaid with both, so the nearest list wins.
	for (CStr Name = _Name; Name.Len() > 0;)
	{
		// Nothing else in this loop fills lRead, so this check must also record the name; without
		// it two lists that extend each other would be read forever.
		if (WRes_ChainRepeats(lRead, Name, "AnimList", _Name, "extends"))
			break;
		const CStr Path = _pfnPath(_pWData, Name);
		// A missing base ends the chain but keeps what is merged so far; only a missing first file
		// leaves spReg null.
		if (!CDiskUtil::FileExists(Path))
			break;
		spCRegistry spFile = new CRegistry_Dynamic;
		if (!spFile)
			throw CCExceptionMemory(_pThrower, "Create", MRTC_LOCATION);
		spFile->XRG_Read(Path, true);
		if (spFile->GetNumChildren() == 0 || spFile->GetChild(0)->GetThisName() != "ANIMLIST")
			throw CCException(_pThrower, "Create", MRTC_LOCATION, CStr("File %s is an invalid AnimList", Path.Str()).Str(), 0);
		// The base's name is taken before the merge, because the merge can put the extending
		// list's value over this one.
		Name = spFile->GetChild(0)->GetThisValue();
		if (spReg)
			spFile->CopyDir(spReg, true);
		spReg = spFile;
	}
	return spReg;
}

bool WRes_CheckFound(const CStr& _Path, const char* _pFunction)
{
	if (CDiskUtil::FileExists(_Path))
		return true;
	ConsoleWriteL(CStr("\xA7"
					   "cf80WARNING: (%s) Could not find %s",
		_pFunction, _Path.Str()));
	return false;
}

// The value comes in as a copy because the split consumes it. "walk:3" gives "walk" and 3, "walk"
// gives "walk" and 0.
void WRes_ParseAnimListValue(CStr _Value, CStr& _Anim, int& _Sequence)
{
	// The colon must be looked for before GetStrSep, which removes it from the text.
	const bool bColon = _Value.Find(":") >= 0;
	_Anim = _Value.GetStrSep(":");
	// Decimal (a leading 0 is no octal mark here), kept inside the int range.
	const long long s = bColon ? std::strtoll(_Value.Str(), nullptr, 10) : 0;
	// Clamping comes before narrowing: 3000000000 becomes INT_MAX and still fails a caller's upper
	// limit, where a plain cast could wrap it to a negative number.
	_Sequence = int((s > INT_MAX) ? INT_MAX : ((s < INT_MIN) ? INT_MIN : s));
}

namespace
{
CStr ListPath(CWorldData* _pWData, const CStr& _Name)
{
	return _pWData->ResolvePath(CStr("ANIM\\") + _Name + ".XRG", true);
}
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_Anim
// ---------------------------------------------------------------------------------
CWRes_Anim::CWRes_Anim() : m_bLoadable(true), m_pWData(nullptr) {}
CWRes_Anim::~CWRes_Anim() { m_spAnim = nullptr; }

CStr CWRes_Anim::GetPath()
{
	CStr Path = m_pWData->ResolvePath(CStr("ANIM\\") + WRes_NameRest(m_Name) + ".XSA", true);
	// The engine's paths use "\"; the file layer takes either.
	CStr Out;
	for (int i = 0; i < Path.Len(); i++)
		Out += (Path.Str()[i] == '/') ? CStr("\\") : CStr(Path.Str()[i], 1);
	return Out;
}

bool CWRes_Anim::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Anim::Create, RES_ANIM);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	// GetPath resolves through this pointer, so it has to be set before the check below.
	m_pWData = _pWData;
	return WRes_CheckFound(GetPath(), "CWRes_Anim::Create");
}

int CWRes_Anim::IsLoaded() { return m_spAnim ? 1 : 0; }

void CWRes_Anim::OnLoad()
{
	MSCOPE(CWRes_Anim::OnLoad, RES_ANIM);
	// Only the low byte of the value counts, so 256 turns preloading off just as 0 does.
	if (!m_spAnim && (WRes_EnvironmentValue("rs_preload_anim") & 0xFF) != 0)
		GetAnim();
}

// m_bLoadable is left alone, so a set whose read gave nothing is not tried again after an unload.
void CWRes_Anim::OnUnload()
{
	MSCOPE(CWRes_Anim::OnUnload, RES_ANIM);
	m_spAnim = nullptr;
}

CXR_Anim_Base* CWRes_Anim::GetAnim()
{
	MSCOPE(CWRes_Anim::GetAnim, RES_ANIM);
	if (m_spAnim || !m_bLoadable || !m_pWData)
		return m_spAnim;
	const CStr Path = GetPath();
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Anim_Base");
	// spReader takes its own reference, so the object survives when spObj is cleared.
	TPtr<CXR_Anim_Base> spReader = dynamic_cast<CXR_Anim_Base*>(spObj.Get());
	spObj = nullptr;
	if (!spReader)
		ThrowError("Create", "Unable to instance CXR_Anim_Base-object.");
	// The reader object only serves to make this call; the set is what it returns. If the call
	// throws, m_bLoadable stays true and a later GetAnim tries again.
	m_spAnim = spReader->ReadAnyFile(Path.Str(), 3);
	if (!m_spAnim)
		m_bLoadable = false;
	return m_spAnim;
}

// ---------------------------------------------------------------------------------
// CWRes_AnimList
// ---------------------------------------------------------------------------------
CWRes_AnimList::CWRes_AnimList() : m_pWData(nullptr)
{
	// GetSequence may read any slot, including those past the end of a short list, so every byte
	// needs a value.
	for (int i = 0; i < MAX_SLOTS; i++)
		m_liSequences[i] = 0;
}

CWRes_AnimList::~CWRes_AnimList()
{
	for (int i = 0; i < MAX_SLOTS; i++)
		m_lspAnims[i] = nullptr;
}

bool CWRes_AnimList::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_AnimList::Create, RES_ANIM);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	// With 4 characters or fewer, nothing follows the "ANL:" prefix to name a file.
	if (m_Name.Len() <= 4)
		return false;
	const CStr List = WRes_NameRest(m_Name);

	// 1. The chain of list files.
	spCRegistry spReg = WRes_ReadAnimListChain(this, _pWData, List, &ListPath);
	if (!spReg || spReg->GetNumChildren() == 0)
		return false;

	// 2. The slots.
	const CRegistry* pList = spReg->GetChild(0);
	const int n = pList->GetNumChildren();
	// 256 entries still fit. With 257, index MAX_SLOTS is the first one too many, so it surely
	// exists and the message can quote it.
	if (n > MAX_SLOTS)
		ThrowError("Create", CStr("AnimList %s contains more than 255 animations (%s=%s)", List.Str(),
								 pList->GetName(MAX_SLOTS).Str(), pList->GetValue(MAX_SLOTS).Str())
								 .Str());
	for (int i = 0; i < n; i++)
	{
		m_lspAnims[i] = nullptr;
		m_liSequences[i] = 0;
		CStr Anim;
		int Sequence;
		WRes_ParseAnimListValue(pList->GetValue(i), Anim, Sequence);
		// An empty value leaves its slot empty but still uses up the index, so later slots keep
		// their numbers.
		if (Anim.Len() == 0)
			continue;
		// The sequence is stored in one byte; 256 would otherwise turn into 0 unnoticed.
		if (Sequence > 255)
			ThrowError("Create",
				CStr("AnimList %s contains a sequence index greater than 255 (anim %i)", List.Str(), i).Str());
		m_liSequences[i] = uint8(Sequence);
		const int32 MemBefore = MRTC_GetUsedMem();
		const int iAnim = _pWData->GetResourceIndex((CStr("ANM:") + Anim).Str(), WRESOURCE_CLASS_ANIM, _pMapData);
		// What the manager allocates while fetching the set resource is charged to this list.
		m_MemUsed += MRTC_GetUsedMem() - MemBefore;
		// Index 0 means no resource: the slot stays empty and the rest of the list still loads.
		if (iAnim)
			m_lspAnims[i] = _pWData->GetResourceRef(iAnim);
		else
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CWRes_AnimList::Create) Animlist %s had an invalid sequence (%s=%s) at ID %i",
				List.Str(), pList->GetName(i).Str(), pList->GetValue(i).Str(), i));
	}
	return true;
}

CXR_Anim_Base* CWRes_AnimList::GetAnim(int _iSlot, bool _bWarn)
{
	if (_iSlot < 0 || _iSlot >= MAX_SLOTS)
		return nullptr;
	CWResource* pRc = m_lspAnims[_iSlot];
	if (!pRc)
	{
		if (_bWarn)
			ConsoleWriteL(CStr("Animation %i in AnimList %s does not exist (Get)", _iSlot, m_Name.Str()));
		return nullptr;
	}
	CWRes_Anim* pAnim = dynamic_cast<CWRes_Anim*>(pRc);
	if (!pAnim || pRc->GetClass() != WRESOURCE_CLASS_ANIM)
		ThrowError("GetAnim", "Internal error");
	// This may read the set file now, so the call can be slow, can throw, and can give null for a
	// filled slot.
	return pAnim->GetAnim();
}

int CWRes_AnimList::GetSequence(int _iSlot)
{
	return (_iSlot >= 0 && _iSlot < MAX_SLOTS) ? m_liSequences[_iSlot] : 0;
}
