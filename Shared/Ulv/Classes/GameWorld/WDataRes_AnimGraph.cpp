// Animation-graph resources.
#include "WDataRes_AnimGraph.h"

#include "WDataRes_Anim.h"
#include "WDataRes_Models.h"

#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "XRAnim.h"
#include "XRAnimGraph.h"

// Graph files and the animation lists that go with them become resources here. A graph is read
// whole, on load or on first demand, while a list is parsed during Create and stays until the
// resource goes. The list holds only manager indices and sequence numbers; GetAnimSequence follows
// an entry from index to resource to set to sequence at each request. Both kinds build their file
// paths with the same function.
MRTC_IMPLEMENT_DYNAMIC(CWRes_AnimGraph, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_AGAnimList, CReferenceCount);

void CXRAG_AnimList::SetAnim(int _iEntry, int _iAnimContainerResource, int _iAnimSeq)
{
	if (_iEntry < 0)
		return;
	// Setting entry 5 in a list of 2 makes it 6 long, with entries 2 to 4 left empty.
	if (m_lAnimations.Len() < _iEntry + 1)
		m_lAnimations.SetLen(_iEntry + 1);
	m_lAnimations[_iEntry].m_iAnimContainerResource = int16(_iAnimContainerResource);
	m_lAnimations[_iEntry].m_iAnimSeq = int16(_iAnimSeq);
}

TPtr<CXR_Anim_SequenceData> CXRAG_AnimList::GetAnimSequence(CWorldData* _pWData, int _iPos) const
{
	if (!_pWData || _iPos < 0 || _iPos >= m_lAnimations.Len())
		return nullptr;
	const CXRAG_Animation& Entry = m_lAnimations[_iPos];
	if (Entry.m_iAnimContainerResource == 0 || Entry.m_iAnimSeq == -1)
		return nullptr;
	// The list keeps no reference of its own, so this one holds the resource while its set is
	// fetched.
	spCWResource spRc = _pWData->GetResourceRef(Entry.m_iAnimContainerResource);
	if (!spRc)
		return nullptr;
	// The use is stamped before the set is fetched, so it counts even when the set or sequence
	// turns out to be missing.
	spRc->m_LastUse = _pWData->m_Clock;
	CWRes_Anim* pAnimRc = dynamic_cast<CWRes_Anim*>(spRc.Get());
	CXR_Anim_Base* pSet = pAnimRc ? pAnimRc->GetAnim() : nullptr;
	return pSet ? pSet->GetSequence(Entry.m_iAnimSeq) : nullptr;
}

CStr WRes_AnimGraphPath(CWorldData* _pWData, const CStr& _Name, const char* _pExt)
{
	// Any three characters before the colon count as a prefix. "XAG:hero" with "XAG" gives
	// "ANIM\hero.XAG", and "hero.xag" gives "ANIM\hero.xag".
	CStr Name = (_Name.Len() >= 4 && _Name.Str()[3] == ':') ? _Name.SubStrFrom(4) : _Name;
	const CStr Ext = CStr(".") + CStr(_pExt).UpperCase();
	CStr Path = CStr("ANIM\\") + Name;
	// Four characters are compared, the dot and three letters, so _pExt must be three letters
	// long.
	if (Name.Right(4).UpperCase() != Ext)
		Path += Ext;
	return _pWData->ResolvePath(Path, true);
}

namespace
{
// Going through the shared path function lets a list name its base with a prefix or with ".XRG"
// already on it.
CStr ListPath(CWorldData* _pWData, const CStr& _Name) { return WRes_AnimGraphPath(_pWData, _Name, "XRG"); }
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_AnimGraph
// ---------------------------------------------------------------------------------
CWRes_AnimGraph::CWRes_AnimGraph() : m_pWData(nullptr) {}
CWRes_AnimGraph::~CWRes_AnimGraph() { m_spAnimGraph = nullptr; }

bool CWRes_AnimGraph::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_AnimGraph::Create, RES_ANIMGRAPH);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return WRes_CheckFound(WRes_AnimGraphPath(_pWData, m_Name, "XAG"), "CWRes_AnimGraph::Create");
}

int CWRes_AnimGraph::IsLoaded() { return m_spAnimGraph ? 1 : 0; }

void CWRes_AnimGraph::OnLoad()
{
	MSCOPE(CWRes_AnimGraph::OnLoad, RES_ANIMGRAPH);
	if (m_spAnimGraph || !m_pWData)
		return;
	const CStr Path = WRes_AnimGraphPath(m_pWData, m_Name, "XAG");
	TPtr<CXRAG> spGraph = new CXRAG;
	if (!spGraph)
		ThrowMemError("OnLoad");
	// The graph is stored before the read, so if ReadFile throws, IsLoaded is already true and no
	// new read is tried until OnUnload.
	m_spAnimGraph = spGraph;
	spGraph->ReadFile(Path);
}

void CWRes_AnimGraph::OnUnload() { m_spAnimGraph = nullptr; }

// After an unload this reads the file again. The result is null when Create has not stored a
// manager, as OnLoad then does nothing.
CXRAG* CWRes_AnimGraph::GetAnimGraph()
{
	if (!IsLoaded())
		OnLoad();
	return m_spAnimGraph;
}

// ---------------------------------------------------------------------------------
// CWRes_AGAnimList
// ---------------------------------------------------------------------------------
CWRes_AGAnimList::CWRes_AGAnimList() : m_pMapData(nullptr), m_pWData(nullptr) {}
CWRes_AGAnimList::~CWRes_AGAnimList() { m_spAnimList = nullptr; }

bool CWRes_AGAnimList::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_AGAnimList::Create, RES_ANIMGRAPH);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	m_pMapData = _pMapData;
	// ParseReg uses both pointers set above, so it must come after them.
	ParseReg();
	return true;
}

int CWRes_AGAnimList::IsLoaded() { return m_spAnimList ? 1 : 0; }

void CWRes_AGAnimList::ParseReg()
{
	MSCOPE(CWRes_AGAnimList::ParseReg, RES_ANIMGRAPH);
	if (m_spAnimList || !m_pWData)
		return;
	// The list is stored before any file is read, so the early returns below leave an empty list
	// instead of null. It also acts as the guard that stops a second parse.
	m_spAnimList = new CXRAG_AnimList;
	if (!m_spAnimList)
		ThrowMemError("ParseReg");
	if (m_Name.Len() <= 4)
		return;

	spCRegistry spReg = WRes_ReadAnimListChain(this, m_pWData, WRes_NameRest(m_Name), &ListPath);
	if (!spReg || spReg->GetNumChildren() == 0)
		return;
	const CRegistry* pList = spReg->GetChild(0);
	for (int i = 0; i < pList->GetNumChildren(); i++)
	{
		CStr Anim;
		int Sequence;
		WRes_ParseAnimListValue(pList->GetValue(i), Anim, Sequence);
		if (Anim.Len() == 0)
		{
			// Writing the empty entry also grows the list, so its length matches the file even
			// when the last values are empty.
			m_spAnimList->SetAnim(i, 0, -1);
			continue;
		}
		const int32 MemBefore = MRTC_GetUsedMem();
		const int iAnim = m_pWData->GetResourceIndex((CStr("ANM:") + Anim).Str(), WRESOURCE_CLASS_ANIM, m_pMapData);
		m_MemUsed += MRTC_GetUsedMem() - MemBefore;
		// The mask keeps the sequence within 0 to 255, so it cannot become the -1 that marks an
		// empty entry. An index of 0 is stored without a warning, and GetAnimSequence then returns
		// null.
		m_spAnimList->SetAnim(i, iAnim, Sequence & 0xFF);
	}
}

CXRAG_AnimList* CWRes_AGAnimList::GetAnimList() { return m_spAnimList; }
