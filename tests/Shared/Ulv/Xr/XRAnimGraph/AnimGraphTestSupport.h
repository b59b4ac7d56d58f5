// Graphs the animation-graph tests share: a two-state graph with a condition tree,
// effects, callback parameters and constants of both types, and a data file as a list
// of entries that tests take apart, change and write again.
#ifndef ANIMGRAPHTESTSUPPORT_H
#define ANIMGRAPHTESTSUPPORT_H

#include "XRAnimGraph.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MMisc.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

namespace NAnimGraphTest
{
inline void SetName(CXRAG_ExportedName& _Name, const char* _pName, uint8 _ID)
{
	_Name.m_Name = _pName;
	_Name.m_ID = _ID;
}

inline void SetHash(CXRAG_ActionHashEntry& _Entry, const char* _pName, int16 _iAction)
{
	_Entry.m_Key = StringToHash(_pName);
	_Entry.m_iAction = _iAction;
}

// State 0 "Idle": flags (1, 0x80000000), priority 2, constants 0-1, anim layer 0, and
// the tree
//   N0: P7(params 0-1) Greater 0.5 -> true N1, false FAIL
//   N1: Speed Equal 1.0 -> true A1 (CUR -> State1, effects E0 "Sound"(3, 4) and the
//       unnamed E1), false A2 (token 1 -> TERMINATE)
// State 1 (no name): no tree, constant 2, anim layer 1, base action 3.
// Actions: A0 the start action (-> State0), A1, A2, A3 (no move).
inline TPtr<CXRAG> MakeGraph()
{
	TPtr<CXRAG> spG = new CXRAG;
	CXRAG& G = *spG;
	G.m_Name = "Hero";

	G.m_lFullStates.SetLen(2);
	CXRAG_State_Full& S0 = G.m_lFullStates[0];
	S0.m_Flags[0] = 1;
	S0.m_Flags[1] = 0x80000000;
	S0.m_iBaseNode = 0;
	S0.m_iBaseAction = 1;
	S0.m_iBasePropertyParam = 0;
	S0.m_iBaseConstant = 0;
	S0.m_nConstants = 2;
	S0.m_iBaseAnimLayer = 0;
	S0.m_nAnimLayers = 1;
	S0.m_Priority = 2;
	CXRAG_State_Full& S1 = G.m_lFullStates[1];
	S1.m_iBaseAction = 3;
	S1.m_iBaseConstant = 2;
	S1.m_nConstants = 1;
	S1.m_iBaseAnimLayer = 1;
	S1.m_nAnimLayers = 1;

	G.m_lFullAnimLayers.SetLen(2);
	G.m_lFullAnimLayers[0].m_iAnim = 3;
	G.m_lFullAnimLayers[0].m_iTimeProperty = 0;
	G.m_lFullAnimLayers[1].m_iAnim = 4;
	G.m_lFullAnimLayers[1].m_iBaseJoint = 2;
	G.m_lFullAnimLayers[1].m_TimeScale = 0.5f;
	G.m_lFullAnimLayers[1].m_TimeOffset = 0.25f;
	G.m_liAnimLayersMap.SetLen(2);
	G.m_liAnimLayersMap[0] = 0;
	G.m_liAnimLayersMap[1] = 1;

	G.m_lFullActions.SetLen(4);
	G.m_lFullActions[0].m_iTargetState = 0;
	G.m_lFullActions[1].m_iTargetState = 1;
	G.m_lFullActions[1].m_AnimBlendDuration = 0.25f;
	G.m_lFullActions[1].m_iBaseEffectInstance = 0;
	G.m_lFullActions[1].m_nEffectInstances = 2;
	G.m_lFullActions[2].m_MoveToken = 1;
	G.m_lFullActions[2].m_iTargetState = XRAG_STATE_TERMINATE;
	G.m_liActionsMap.SetLen(4);
	for (int i = 0; i < 4; i++)
		G.m_liActionsMap[i] = int16(i);

	G.m_lNodes.SetLen(2);
	G.m_lNodes[0] = CXRAG_ConditionNode(7, 0, 2, 1, 1, XRAG_BRANCH_FAIL, 0.5f);
	G.m_lNodes[1] = CXRAG_ConditionNode(0, 2, 0, 0, XRAG_BRANCH_ACTION + 0, XRAG_BRANCH_ACTION + 1, 1.0f);

	G.m_lCallbackParams.SetLen(4);
	for (int i = 0; i < 4; i++)
		G.m_lCallbackParams[i] = fp32(i + 1);

	G.m_lEffectInstances.SetLen(2);
	G.m_lEffectInstances[0].m_iEffect = 3;
	G.m_lEffectInstances[0].m_iParams = 2;
	G.m_lEffectInstances[0].m_nParams = 2;
	G.m_lEffectInstances[1].m_iEffect = 9;
	G.m_lEffectInstances[1].m_iParams = 0;
	G.m_lEffectInstances[1].m_nParams = 0;

	G.m_lStateConstants.SetLen(3);
	G.m_lStateConstants[0].m_ID = 1;
	G.m_lStateConstants[0].m_Value = 1.5f;
	G.m_lStateConstants[1].m_ID = 2;
	G.m_lStateConstants[1].m_Value = uint32(0x10);
	G.m_lStateConstants[2].m_ID = 5;
	G.m_lStateConstants[2].m_Value = 2.0f;

	const char* const lpActions[] = {"STARTACTION", "Idle.Run", "Idle.Die", "Wait"};
	G.m_lActionHashEntries.SetLen(4);
	G.m_lExportedActionNames.SetLen(4);
	for (int i = 0; i < 4; i++)
	{
		SetHash(G.m_lActionHashEntries[i], lpActions[i], int16(i));
		G.m_lExportedActionNames[i] = lpActions[i];
	}
	G.m_lExportedStateNames.SetLen(2);
	G.m_lExportedStateNames[0] = "Idle";

	G.m_lExportedPropertyNames.SetLen(1);
	SetName(G.m_lExportedPropertyNames[0], "Speed", 0);
	G.m_lExportedOperatorNames.SetLen(2);
	SetName(G.m_lExportedOperatorNames[0], "Equal", 0);
	SetName(G.m_lExportedOperatorNames[1], "Greater", 1);
	G.m_lExportedEffectNames.SetLen(1);
	SetName(G.m_lExportedEffectNames[0], "Sound", 3);
	G.m_lExportedStateConstNames.SetLen(2);
	SetName(G.m_lExportedStateConstNames[0], "MoveSpeed", 1);
	SetName(G.m_lExportedStateConstNames[1], "Mask", 2);
	return spG;
}

// One entry of a data file.
struct CEntry
{
	std::string m_Name;
	int32 m_User1;
	int32 m_User2;
	std::vector<uint8> m_Data;
	bool operator==(const CEntry&) const = default;
	friend void PrintTo(const CEntry& _Entry, std::ostream* _pOut)
	{
		*_pOut << _Entry.m_Name << " (" << _Entry.m_User1 << ", 0x" << std::hex << _Entry.m_User2 << ")";
		for (uint8 b : _Entry.m_Data)
			*_pOut << " " << std::setw(2) << std::setfill('0') << int(b);
		*_pOut << std::dec;
	}
};

// The top-level entries of a data file, in order, after the file's own header node.
inline std::vector<CEntry> ReadEntries(const std::string& _Path)
{
	std::vector<CEntry> lEntries;
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	for (const char* pName = DFile.GetNext(); *pName; pName = DFile.GetNext())
	{
		if (strncmp(pName, "ULV DATAFILE", 12) == 0)
			continue;
		CEntry Entry{pName, DFile.GetUserData(), DFile.GetUserData2(), {}};
		TList_Vector<uint8> lData = DFile.ReadEntry();
		Entry.m_Data.assign(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len());
		lEntries.push_back(Entry);
	}
	DFile.Close();
	return lEntries;
}

// Writes the entries as a data file, made as the graph writer makes its files.
inline void WriteEntries(const std::string& _Path, const std::vector<CEntry>& _lEntries)
{
	CDataFile DFile;
	DFile.Create(_Path.c_str(), 3, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
	for (const CEntry& Entry : _lEntries)
	{
		DFile.BeginEntry(Entry.m_Name.c_str());
		if (!Entry.m_Data.empty())
			DFile.GetFile()->Write(Entry.m_Data.data(), mint(Entry.m_Data.size()));
		DFile.EndEntry(Entry.m_User1, Entry.m_User2);
	}
	DFile.Close();
}

inline CEntry* FindEntry(std::vector<CEntry>& _lEntries, const char* _pName)
{
	for (CEntry& Entry : _lEntries)
		if (Entry.m_Name == _pName)
			return &Entry;
	return nullptr;
}

// True when every table a lookup reaches is empty.
inline bool IsEmptyGraph(const CXRAG& _G)
{
	return _G.m_Name.Len() == 0 && _G.GetNumStates() == 0 && _G.GetNumActions() == 0 && _G.GetNumAnimLayers() == 0 &&
		   _G.m_lFullAnimLayers.Len() == 0 && _G.m_lSmallAnimLayers.Len() == 0 && _G.GetNumNodes() == 0 &&
		   _G.GetNumEffectInstances() == 0 && _G.GetNumStateConstants() == 0 && _G.GetNumCallbackParams() == 0 &&
		   _G.m_lActionHashEntries.Len() == 0 && _G.m_liActionsMap.Len() == 0 && _G.m_lExportedActionNames.Len() == 0 &&
		   _G.m_lExportedStateNames.Len() == 0 && _G.m_lExportedPropertyNames.Len() == 0 &&
		   _G.m_lExportedOperatorNames.Len() == 0 && _G.m_lExportedEffectNames.Len() == 0 &&
		   _G.m_lExportedStateConstNames.Len() == 0 && _G.m_lActionDebugMessages.Len() == 0;
}
} // namespace NAnimGraphTest

#endif
