// A client copy in a cutscene takes its animation's root motion in the true-client
// refresh; the small countdowns of the predicted step run on the server tick, in
// client prediction and in a demo's playback; the copy the client predicts is left
// to prediction by the plain client refresh.
#include "CharClientTestSupport.h"

#include "WDataRes_Anim.h"
#include "WObj_Player.h"

#include <gtest/gtest.h>

namespace
{
typedef CWObject_Character C;

// Root key frames of one movement and one rotation key each.
TPtr<CXR_Anim_Keyframe> RootFrame(fp32 _Time, const CVec3Dfp32& _Move)
{
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	spFrame->m_DataKey.m_Time = _Time;
	spFrame->m_lRotKeys.SetLen(1);
	spFrame->m_lRotKeys[0].m_Rot.Unit();
	spFrame->m_lMoveKeys.SetLen(1);
	spFrame->m_lMoveKeys[0].m_Move = _Move;
	return spFrame;
}

class CharClientCutscene : public NCharClientTest::CharClient
{
public:
	// An animation resource appended to the map data (which the client has closed to
	// new names): one clamped sequence whose root goes 40 units along its x over 10 s
	// (4 units a second, 0.2 a tick).
	int WalkResource()
	{
		TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
		spSeq->m_TimeFormat = 1;
		// A key every 0.25 s on the line, so the root's spline runs at an even speed.
		for (int i = 0; i <= 40; i++)
			spSeq->AddFrame(RootFrame(fp32(i) * 0.25f, CVec3Dfp32(fp32(i), 0.0f, 0.0f)));
		spSeq->Initialize();
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		spSet->AddSequence(spSeq);
		TPtr<CWRes_Anim> spRc = new CWRes_Anim;
		spRc->m_iClass = WRESOURCE_CLASS_ANIM;
		spRc->m_spAnim = spSet;
		const int iRc = m_spMapData->m_lspResources.Len();
		m_spMapData->m_lspResources.Add(spCWResource(spRc.Get()));
		return iRc;
	}
	// A copy that is not the local player's (so the plain client refresh runs it),
	// playing the walk from 1 s before its clock.
	TPtr<CWObject_Client> WalkingCopy(uint32 _ClientFlags)
	{
		TPtr<CWObject_Client> spCopy = NewCopy(5, "Character");
		CWO_Character_ClientData* pCD = C::GetClientData(spCopy.Get());
		pCD->m_GameTick = 100;
		pCD->m_GameTime = CFixedTime(5.0f);
		pCD->m_AnimGraph.SetOverlayAnim(WalkResource(), 0, 4.0f);
		pCD->m_AnimGraph.m_bOverlayAnimStarted = false; // started ticks ago
		spCopy->m_ClientFlags |= _ClientFlags;
		return spCopy;
	}
};
} // namespace

TEST_F(CharClientCutscene, ACutsceneCopyTakesItsRootMotionInItsOwnFrame)
{
	struct
	{
		bool m_bTurned; // the copy's x axis along world y
		CVec3Dfp32 m_Expect;
	} lCases[] = {
		{false, CVec3Dfp32(0.2f, 0.0f, 0.0f)},
		{true, CVec3Dfp32(0.0f, 0.2f, 0.0f)}, // the root's x goes along the copy's x
	};
	for (const auto& Case : lCases)
	{
		TPtr<CWObject_Client> spCopy = WalkingCopy(C::CLIENTFLAGS_CUTSCENE);
		spCopy->m_Pos.Unit();
		if (Case.m_bTurned)
		{
			spCopy->m_Pos.k[0][0] = 0.0f;
			spCopy->m_Pos.k[0][1] = 1.0f;
			spCopy->m_Pos.k[1][0] = -1.0f;
			spCopy->m_Pos.k[1][1] = 0.0f;
		}
		spCopy->m_LinkedPos = spCopy->m_Pos;
		CWO_Character_ClientData* pCD = C::GetClientData(spCopy.Get());
		C::OnClientRefresh(spCopy, m_spClient);
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(pCD->m_CutsceneRootMove.k[k], Case.m_Expect.k[k], 1e-4f) << Case.m_bTurned << " " << k;
		// A walk turns nothing.
		EXPECT_NEAR(pCD->m_CutsceneRootRot.k[3], 1.0f, 1e-6f);
	}
}

TEST_F(CharClientCutscene, OutsideACutsceneTheRootMotionIsZeroAndUnit)
{
	TPtr<CWObject_Client> spCopy = WalkingCopy(0);
	CWO_Character_ClientData* pCD = C::GetClientData(spCopy.Get());
	pCD->m_CutsceneRootMove = CVec3Dfp32(1.0f, 2.0f, 3.0f);
	pCD->m_CutsceneRootRot = CQuatfp32(0.6f, 0.0f, 0.0f, 0.8f);
	C::OnClientRefresh(spCopy, m_spClient);
	for (int k = 0; k < 3; k++)
		EXPECT_EQ(pCD->m_CutsceneRootMove.k[k], 0.0f);
	EXPECT_EQ(pCD->m_CutsceneRootRot.k[0], 0.0f);
	EXPECT_EQ(pCD->m_CutsceneRootRot.k[1], 0.0f);
	EXPECT_EQ(pCD->m_CutsceneRootRot.k[2], 0.0f);
	EXPECT_EQ(pCD->m_CutsceneRootRot.k[3], 1.0f);
	// The client data's reset and its copy keep the pair.
	CWO_Character_ClientData Other;
	pCD->m_CutsceneRootMove = CVec3Dfp32(0.5f, 0.0f, 0.0f);
	Other.Copy(*pCD);
	EXPECT_EQ(Other.m_CutsceneRootMove.k[0], 0.5f);
	Other.Clear(nullptr);
	EXPECT_EQ(Other.m_CutsceneRootMove.k[0], 0.0f);
	EXPECT_EQ(Other.m_CutsceneRootRot.k[3], 1.0f);
}

// Each countdown goes down by one a tick and stops at 0, on the server's predicted step
// and on a predicted frame of the local player's copy alike.
TEST_F(CharClientCutscene, ThePredictedStepCountsBothCountdownsDown)
{
	struct
	{
		uint8 m_Before0, m_Before1, m_After0, m_After1;
	} lCases[] = {{3, 1, 2, 0}, {0, 0, 0, 0}, {1, 255, 0, 254}};
	CWObject_Character* pChar = NewChar();
	CWO_Character_ClientData* pServerCD = C::GetClientData(pChar);
	for (const auto& Case : lCases)
	{
		pServerCD->m_PredictCountdown0 = Case.m_Before0;
		pServerCD->m_PredictCountdown1 = Case.m_Before1;
		pChar->OnRefresh_ServerPredicted();
		EXPECT_EQ(pServerCD->m_PredictCountdown0, Case.m_After0) << int(Case.m_Before0);
		EXPECT_EQ(pServerCD->m_PredictCountdown1, Case.m_After1) << int(Case.m_Before1);

		m_pCD->m_PredictCountdown0 = Case.m_Before0;
		m_pCD->m_PredictCountdown1 = Case.m_Before1;
		EXPECT_EQ(m_pCD->OnClientPredictControlFrame(m_spClient, m_spCopy, CControlFrame(), true), -1);
		EXPECT_EQ(m_pCD->m_PredictCountdown0, Case.m_After0) << int(Case.m_Before0);
		EXPECT_EQ(m_pCD->m_PredictCountdown1, Case.m_After1) << int(Case.m_Before1);
	}
	// A prediction copy starts from the state it is copied from.
	CWO_Character_ClientData Other;
	m_pCD->m_PredictCountdown0 = 7;
	m_pCD->m_PredictCountdown1 = 9;
	Other.Copy(*m_pCD);
	EXPECT_EQ(Other.m_PredictCountdown0, 7);
	EXPECT_EQ(Other.m_PredictCountdown1, 9);
	Other.Clear(nullptr);
	EXPECT_EQ(Other.m_PredictCountdown0, 0);
	EXPECT_EQ(Other.m_PredictCountdown1, 0);
}

// The plain client refresh: a demo's playback counts the first countdown itself; the
// local player's copy this client predicts is left alone unless prediction runs it; any
// other copy is refreshed and its countdowns wait for prediction.
TEST_F(CharClientCutscene, TheClientRefreshLeavesThePredictedCopyToPrediction)
{
	struct
	{
		const char* m_pCase;
		int m_DemoState;
		bool m_bLocal, m_bPredicting, m_bNoPredict;
		int m_TickAfter;
		uint8 m_Countdown0After;
	} lCases[] = {
		{"demo playback", 2, true, false, false, 11, 3},
		{"predicted, not predicting", 0, true, false, false, 10, 4},
		{"predicted, predicting", 0, true, true, false, 11, 4},
		{"NOPREDICT", 0, true, false, true, 11, 4},
		{"another copy", 0, false, false, false, 11, 4},
	};
	for (const auto& Case : lCases)
	{
		m_spClient->m_DemoState = Case.m_DemoState;
		m_spClient->m_iPlayerObj = Case.m_bLocal ? COPY : 7;
		m_spClient->m_spUserReg->DeleteKey("NOPREDICT");
		if (Case.m_bNoPredict)
			m_spClient->m_spUserReg->AddKeyi("NOPREDICT", 1);
		m_pCD->m_GameTick = 10;
		m_pCD->m_PredictCountdown0 = 4;
		m_pCD->m_PredictCountdown1 = 4;
		m_pCD->m_PlayerFlags = Case.m_bPredicting ? uint32(CWObject_Player::PLAYERFLAGS_PREDICTING) : 0u;
		C::OnClientRefresh(m_spCopy, m_spClient);
		EXPECT_EQ(m_pCD->m_GameTick, Case.m_TickAfter) << Case.m_pCase;
		EXPECT_EQ(m_pCD->m_PredictCountdown0, Case.m_Countdown0After) << Case.m_pCase;
		EXPECT_EQ(m_pCD->m_PredictCountdown1, 4) << Case.m_pCase;
	}
	m_spClient->m_DemoState = 0;
}
