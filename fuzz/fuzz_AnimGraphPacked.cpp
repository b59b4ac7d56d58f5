// Reads arbitrary bytes as anim-graph client updates from a server (CWAGI::OnClientUpdate)
// into a packed state and a client instance playing a small graph, update after update
// while bytes are left, refreshing the instance and asking it for its layers between
// them. Any fault must be a CCException, and a refused update changes neither the
// packed state nor the instance.
#include "WAGI_Packed.h"
#include "WMapData.h"

#include "MRTC_Exception.h"
#include "XRSkeleton.h"

#include <string>
#include <vector>

namespace
{
class CFuzzInterface : public CWO_ClientData_AnimGraphInterface
{
public:
	void RegisterCallbacks() override {}
};

// States 0 and 1 with one layer each; actions 0 start -> 0, 1 -> 1 blend 0.2, 2 -> 0
// blend -1. No condition holds, so the tokens move only by the server's word.
spCXRAG MakeGraph()
{
	spCXRAG spGraph = new CXRAG;
	spGraph->m_lFullAnimLayers.SetLen(2);
	spGraph->m_liAnimLayersMap.SetLen(2);
	spGraph->m_lFullStates.SetLen(2);
	for (int i = 0; i < 2; i++)
	{
		spGraph->m_lFullAnimLayers[i].m_iAnim = int16(i);
		spGraph->m_liAnimLayersMap[i] = int16(i);
		CXRAG_State_Full& S = spGraph->m_lFullStates[i];
		S.m_iBaseNode = -1;
		S.m_iBaseAction = -1;
		S.m_iBaseAnimLayer = int16(i);
		S.m_nAnimLayers = 1;
	}
	const fp32 lBlend[3] = {0.0f, 0.2f, -1.0f};
	const int16 lTarget[3] = {0, 1, 0};
	spGraph->m_lFullActions.SetLen(3);
	spGraph->m_liActionsMap.SetLen(3);
	for (int i = 0; i < 3; i++)
	{
		spGraph->m_lFullActions[i].m_iTargetState = lTarget[i];
		spGraph->m_lFullActions[i].m_AnimBlendDuration = lBlend[i];
		spGraph->m_liActionsMap[i] = int16(i);
	}
	return spGraph;
}

// The packed state's bytes and the instance's dump, to see that a refusal changed
// neither.
std::string Snapshot(const CWAGI_Packed& _Packed, const CWAGI& _AGI)
{
	std::string s = _AGI.Log().Str();
	s += _Packed.Log().Str();
	s += std::to_string(_Packed.m_Flags) + " " + std::to_string(_Packed.m_RefreshCount);
	return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);

	spCMapData spMapData = new CMapData;
	TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
	TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
	spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
	spGraphRc->m_spAnimGraph = MakeGraph();
	spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
	spListRc->m_spAnimList = new CXRAG_AnimList;
	spMapData->m_lspResources.SetLen(3);
	spMapData->m_lspResources[1] = spCWResource(spGraphRc.Get());
	spMapData->m_lspResources[2] = spCWResource(spListRc.Get());

	CFuzzInterface Interface;
	CWAGI AGI;
	AGI.m_pInterface = &Interface;
	AGI.SetResourceIndex_AnimGraph(1);
	AGI.SetResourceIndex_AnimList(2);
	CWAGI_Packed Packed;
	CFixedTime Now = CFixedTime(1.0f);
	auto Context = [&]() {
		CWAGI_Context C(nullptr, nullptr, Now, 0.05f);
		C.m_pMapData = spMapData;
		return C;
	};
	AGI.Refresh(Context());

	const uint8* p = lBytes.data();
	int nLeft = int(lBytes.size());
	while (nLeft > 0)
	{
		// The refused update leaves both as they were.
		const std::string Before = Snapshot(Packed, AGI);
		int n = 0;
		try
		{
			n = CWAGI::OnClientUpdate(Context(), p, nLeft, &Packed, &AGI);
		}
		catch (CCException&)
		{
			if (Snapshot(Packed, AGI) != Before)
				__builtin_trap();
			break;
		}
		if (n <= 0 || n > nLeft)
			__builtin_trap();
		p += n;
		nLeft -= n;
		Now += CFixedTime(0.05f);
		try
		{
			AGI.Refresh(Context());
		}
		catch (CCException&)
		{
		}
		CXR_AnimLayer lLayers[16];
		int nLayers = 16;
		AGI.GetAnimLayers(Context(), lLayers, nLayers);
		if (nLayers < 0 || nLayers > 16)
			__builtin_trap();
	}
	return 0;
}
