// The own player's camera asks the prediction to run ahead before it is computed:
// only while the last frame is fresh, the client is not paused and "NOPREDICT" is not
// set, with the latency since the last command was sent; the camera then sits on the
// newest valid prediction.
#include "CharClientTestSupport.h"

#include "Client/WClient_Player.h"
#include "WControlFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
typedef CWObject_Character C;

// What the stand-in prediction step was asked, and the copy it leaves at x = 150.
struct CPredictCall
{
	int m_Mode, m_iFrame, m_Param;
};
std::vector<CPredictCall> g_lCalls;
void RecordPredict(CWObject_Client* _pObj, CWorld_Client* _pWClient, int _Mode, int _iFrame, int _Param)
{
	g_lCalls.push_back({_Mode, _iFrame, _Param});
	CWO_Character_ClientData* pCD = C::GetClientData(_pObj);
	CWObject_Client* pPred = pCD ? pCD->CreateClientObject(_pObj, _pWClient) : nullptr;
	if (!pPred)
		return;
	pPred->m_LinkedPos = _pObj->m_LinkedPos;
	pPred->m_ClientFlags = _pObj->m_ClientFlags;
	pPred->m_LinkedPos.k[3][0] = 150.0f;
	C::GetClientData(pPred)->m_PredictFlags |= 1;
}

class CharCameraPredict : public NCharClientTest::CharClient
{
public:
	void SetUp() override
	{
		CharClient::SetUp();
		g_lCalls.clear();
		m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP; // the camera is the turned position plus the eye
		m_spCopy->m_LinkedPos.Unit();
		m_spCopy->m_LinkedPos.k[3][0] = 100.0f;
		m_spClient->m_TickLength = 0.05f;
		m_spClient->m_Now = 8.0;
	}
	fp32 CameraX()
	{
		CMat4Dfp32 Cam;
		CWObject_Message Msg(CWorld_ClientCore::OBJSYSMSG_GETCAMERA);
		Msg.m_pData = &Cam;
		Msg.m_DataSize = 64;
		EXPECT_EQ(m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, Msg), 1);
		return Cam.k[3][0];
	}
	CCmdQueue* Queue()
	{
		CWC_Player* pPlayer = m_spClient->Player_GetLocal();
		return pPlayer ? pPlayer->m_spCmdQueue.Get() : nullptr;
	}
};
} // namespace

TEST_F(CharCameraPredict, TheCameraRunsThePredictionAheadWithTheSendLatency)
{
	ASSERT_TRUE(Queue());
	NCharClientTest::CPredictHandlerScope Scope(m_spCopy, &RecordPredict);
	// Times in binary fractions of a second, so that the float send time is exact.
	const struct
	{
		fp64 m_LastFrame; // the last frame came in at
		fp32 m_LastSend;  // the last command went out at
		int m_Latency;    // (8 - send) x 20 ticks x 1000, at most 250; -1: no prediction
	} lCases[] = {
		{8.0, 7.99609375f, 78},        // 1/256 s: 78.125
		{7.96875, 7.9921875f, 156},    // 0.625 ticks since the frame; 1/128 s: 156.25
		{7.9, 7.0f, 250},              // 2 ticks since the frame; a second: clamped
		{8.0, 9.0f, 0},                // a send time past now counts 0
		{7.875, 7.99609375f, -1},      // 2.5 ticks since the frame: no prediction
	};
	for (const auto& c : lCases)
	{
		g_lCalls.clear();
		m_spCopy->m_spNext = nullptr;
		m_spClient->m_LastUnpackTime = c.m_LastFrame;
		Queue()->SetLastSendTime(c.m_LastSend);
		const fp32 x = CameraX();
		if (c.m_Latency < 0)
		{
			EXPECT_TRUE(g_lCalls.empty()) << c.m_LastFrame;
			EXPECT_FLOAT_EQ(x, 100.0f) << c.m_LastFrame;
			continue;
		}
		ASSERT_EQ(g_lCalls.size(), 1u) << c.m_LastFrame;
		EXPECT_EQ(g_lCalls[0].m_Mode, 0); // ahead
		EXPECT_EQ(g_lCalls[0].m_Param, c.m_Latency) << c.m_LastFrame;
		EXPECT_FLOAT_EQ(x, 150.0f) << c.m_LastFrame; // on the newest valid prediction
	}
}

TEST_F(CharCameraPredict, NoPredictionWhenPausedForOthersOrWithNoPredict)
{
	NCharClientTest::CPredictHandlerScope Scope(m_spCopy, &RecordPredict);
	m_spClient->m_LastUnpackTime = 8.0;
	// Paused: the received position, the chain as it was.
	m_spClient->m_Mode |= CWorld_Client::MODE_PAUSED;
	EXPECT_FLOAT_EQ(CameraX(), 100.0f);
	EXPECT_TRUE(g_lCalls.empty());
	m_spClient->m_Mode &= ~int32(CWorld_Client::MODE_PAUSED);
	// Another object than the local player is never predicted.
	m_spClient->m_iPlayerObj = 9;
	EXPECT_FLOAT_EQ(CameraX(), 100.0f);
	EXPECT_TRUE(g_lCalls.empty());
	m_spClient->m_iPlayerObj = COPY;
	// A prediction made, then "NOPREDICT": the chain is dropped and not rebuilt.
	EXPECT_FLOAT_EQ(CameraX(), 150.0f);
	ASSERT_TRUE(m_spCopy->m_spNext);
	m_spClient->m_spUserReg->AddKeyi("NOPREDICT", 1);
	g_lCalls.clear();
	EXPECT_FLOAT_EQ(CameraX(), 100.0f);
	EXPECT_TRUE(g_lCalls.empty());
	EXPECT_FALSE(m_spCopy->m_spNext);
}

TEST_F(CharCameraPredict, TheCharactersOwnPredictionWithAnEmptyQueueLeavesNothingAhead)
{
	// The real prediction step: no queued commands, so no copy ahead survives and the
	// camera shows the received position.
	m_spClient->m_LastUnpackTime = 8.0;
	CWO_Character_ClientData* pCD = m_pCD;
	CWObject_Client* pStale = pCD->CreateClientObject(m_spCopy, m_spClient);
	ASSERT_TRUE(pStale);
	pStale->m_LinkedPos = m_spCopy->m_LinkedPos;
	pStale->m_LinkedPos.k[3][0] = 130.0f;
	C::GetClientData(pStale)->m_PredictFlags |= 1;
	EXPECT_FLOAT_EQ(CameraX(), 100.0f);
	EXPECT_EQ(CWObject_Player::Player_GetLastValidPrediction(m_spCopy), m_spCopy.Get());
}
