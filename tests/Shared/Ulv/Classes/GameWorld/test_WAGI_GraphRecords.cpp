// The instance's direct reads of graph records answer what the graph's lookups and
// their accessors answer, for full and small storage, every index in range and those
// just outside it.
#include "WAGI_GraphRecords.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Two full and two small records of each kind, mapped out of storage order, with
// distinct values in every field.
CXRAG MixedGraph()
{
	CXRAG G;
	G.m_lFullActions.SetLen(2);
	G.m_lSmallActions.SetLen(2);
	for (int i = 0; i < 2; i++)
	{
		CXRAG_Action_Full& F = G.m_lFullActions[i];
		F.m_iTargetState = int16(10 + i);
		F.m_MoveToken = uint8(2 + i);
		F.m_AnimTimeOffsetType = uint8(2 + i);
		F.m_AnimBlendDuration = 0.25f + fp32(i);
		F.m_AnimBlendDelay = 0.125f + fp32(i);
		F.m_AnimTimeOffset = 0.5f + fp32(i);
		F.m_iBaseEffectInstance = int16(7 + i);
		F.m_nEffectInstances = uint8(3 + i);
		CXRAG_Action_Small& S = G.m_lSmallActions[i];
		S.m_iTargetState = int16(i == 0 ? XRAG_STATE_TERMINATE : 20);
		S.m_MoveToken = uint8(i == 0 ? XRAG_TOKEN_CURRENT : 1);
		S.m_AnimBlendDuration = 0.75f + fp32(i);
	}
	const int16 lActionsMap[] = {3, 0, 2, 1};
	G.m_liActionsMap.SetLen(4);
	for (int i = 0; i < 4; i++)
		G.m_liActionsMap[i] = lActionsMap[i];

	G.m_lFullAnimLayers.SetLen(2);
	G.m_lSmallAnimLayers.SetLen(2);
	G.m_lFullAnimLayers[0].m_iAnim = 4;
	G.m_lFullAnimLayers[1].m_iAnim = -1;
	G.m_lSmallAnimLayers[0].m_iAnim = 6;
	G.m_lSmallAnimLayers[1].m_iAnim = 9;
	const int16 lLayersMap[] = {2, 1, 3, 0};
	G.m_liAnimLayersMap.SetLen(4);
	for (int i = 0; i < 4; i++)
		G.m_liAnimLayersMap[i] = lLayersMap[i];

	G.m_lFullStates.SetLen(2);
	G.m_lSmallStates.SetLen(2);
	for (int i = 0; i < 4; i++)
	{
		CXRAG_State_Common& S = (i < 2) ? static_cast<CXRAG_State_Common&>(G.m_lFullStates[i])
										: static_cast<CXRAG_State_Common&>(G.m_lSmallStates[i - 2]);
		S.m_iBaseNode = int16(i);
		S.m_iBaseAnimLayer = int16(i % 3);
		S.m_nAnimLayers = uint8(1 + i % 2);
		S.m_Priority = uint8(5 + i);
	}
	G.m_lNodes.SetLen(3);
	return G;
}

TEST(AGIGraphRecords, DirectReadsAnswerWhatTheAccessorsAnswer)
{
	const CXRAG G = MixedGraph();
	for (int16 i = -1; i <= 4; i++)
	{
		SCOPED_TRACE(i);
		const CXRAG_Action* pAction = G.GetAction(i);
		CWAGI_ActionRecord A;
		ASSERT_EQ(AGI_ActionRecord(G, i, A), pAction != nullptr);
		if (pAction)
		{
			EXPECT_EQ(A.m_iTargetState, pAction->GetTargetState());
			EXPECT_EQ(A.m_MoveToken, pAction->GetMoveToken());
			EXPECT_EQ(A.m_TimeOffsetType, pAction->GetAnimTimeOffsetType());
			EXPECT_EQ(A.m_BlendDuration, pAction->GetAnimBlendDuration());
			EXPECT_EQ(A.m_BlendDelay, pAction->GetAnimBlendDelay());
			EXPECT_EQ(A.m_TimeOffset, pAction->GetAnimTimeOffset());
			EXPECT_EQ(A.m_iBaseEffect, pAction->GetBaseEffectInstance());
			EXPECT_EQ(A.m_nEffects, pAction->GetNumEffectInstances());
		}

		const CXRAG_AnimLayer* pLayer = G.GetAnimLayer(i);
		int16 iAnim = -2;
		ASSERT_EQ(AGI_AnimLayerAnim(G, i, iAnim), pLayer != nullptr);
		if (pLayer)
		{
			EXPECT_EQ(iAnim, pLayer->GetAnimIndex());
		}

		const CXRAG_State* pState = G.GetState(i);
		const CXRAG_State_Common* pRecord = AGI_StateRecord(G, i);
		ASSERT_EQ(pRecord == nullptr, pState == nullptr);
		if (pState)
		{
			EXPECT_EQ(pRecord->m_iBaseNode, pState->GetBaseNode());
			EXPECT_EQ(pRecord->m_iBaseAnimLayer, pState->GetBaseAnimLayer());
			EXPECT_EQ(pRecord->m_nAnimLayers, pState->GetNumAnimLayers());
			EXPECT_EQ(pRecord->m_Priority, pState->GetPriority());
			EXPECT_EQ(0, pState->GetLoopControlAnimLayer()); // the instance takes 0
		}

		EXPECT_EQ(AGI_NodeRecord(G, i), G.GetNode(i));
	}
}

// A map entry naming no record (a graph nobody checked): the direct reads raise the
// lookups' own range error rather than read past the storages.
TEST(AGIGraphRecords, MapEntriesNamingNoRecordRaiseTheLookupsError)
{
	for (int16 Bad : {int16(-1), int16(4)})
	{
		SCOPED_TRACE(Bad);
		CXRAG G = MixedGraph();
		G.m_liActionsMap[1] = Bad;
		G.m_liAnimLayersMap[2] = Bad;
		CWAGI_ActionRecord A;
		int16 iAnim = -2;
		const std::string ActionError = NTestSupport::MessageOf([&] { G.GetAction(1); });
		const std::string LayerError = NTestSupport::MessageOf([&] { G.GetAnimLayer(2); });
		EXPECT_FALSE(ActionError.empty());
		EXPECT_FALSE(LayerError.empty());
		EXPECT_EQ(NTestSupport::MessageOf([&] { AGI_ActionRecord(G, 1, A); }), ActionError);
		EXPECT_EQ(NTestSupport::MessageOf([&] { AGI_AnimLayerAnim(G, 2, iAnim); }), LayerError);
		EXPECT_TRUE(AGI_ActionRecord(G, 0, A)); // the other entries still read
	}
}
} // namespace
