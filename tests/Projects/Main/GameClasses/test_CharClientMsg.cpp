// A character copy's client messages and object net messages: records taken only at
// their size, the camera and render matrix of the own player with and without
// prediction, name and health, and every truncation of the server's net messages
// refused with the net message's exception before anything changes.
#include "CharClientTestSupport.h"

#include "Raster/MRC_Viewport.h"
#include "XRAnimState.h"
#include "Input/MInput.h"
#include "TestSystem.h"
#include "WNetMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <cstring>
#include <optional>

namespace
{
typedef CWObject_Character C;

// An input context that notes the envelopes it is asked to play.
class CRecordingInput : public CInputContextCore
{
public:
	std::vector<std::string> m_lSet;
	TPtr<CInputEnvelopeInstance> SetEnvelope(int, CStr& _Name) override
	{
		m_lSet.push_back(_Name.Str());
		return TPtr<CInputEnvelopeInstance>();
	}
};

class CharClientMsg : public NCharClientTest::CharClient
{
public:
	mint Send(CWObject_Message& _Msg) { return m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, _Msg); }
	static CWObject_Message WithData(int _Id, void* _pData, int _Size)
	{
		CWObject_Message Msg(_Id);
		Msg.m_pData = _pData;
		Msg.m_DataSize = _Size;
		return Msg;
	}
	// A valid prediction of the copy at x = _x.
	CWObject_Client* Predict(fp32 _x)
	{
		CWObject_Client* pPred = m_pCD->CreateClientObject(m_spCopy, m_spClient);
		EXPECT_TRUE(pPred);
		if (!pPred)
			return nullptr;
		pPred->m_LinkedPos = m_spCopy->m_LinkedPos;
		pPred->m_ClientFlags = m_spCopy->m_ClientFlags;
		pPred->m_LinkedPos.k[3][0] = _x;
		C::GetClientData(pPred)->m_PredictFlags |= 1;
		return pPred;
	}
	void NoPredict() { m_spClient->m_spUserReg->AddKeyi("NOPREDICT", 1); }
};

// The server's messages, whole: a hit mark, a tilt, speech and a rumble.
std::vector<CNetMsg> GoldenNetMsgs()
{
	std::vector<CNetMsg> l;
	CNetMsg Mark(C::NETMSG_CHAR_HITMARK);
	for (fp32 v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 1.0f})
		Mark.Addfp32(v);
	Mark.AddInt8(7);
	Mark.AddStr("NoSuchMark");
	l.push_back(Mark);
	CNetMsg Tilt(C::NETMSG_CHAR_TILT);
	Tilt.AddInt8(10);
	Tilt.AddInt8(-20);
	Tilt.AddInt8(30);
	l.push_back(Tilt);
	CNetMsg Speech(C::NETMSG_CHAR_SPEECH);
	Speech.AddInt16(12);
	l.push_back(Speech);
	CNetMsg Rumble(C::NETMSG_CHAR_RUMBLE);
	Rumble.AddStr("Hit_Light");
	l.push_back(Rumble);
	return l;
}
} // namespace

TEST_F(CharClientMsg, TheCharacterRecordHoldsItsSixteenHandlers)
{
	const MRTC_RuntimeClass_WObject& R = CWObject_Character::m_RuntimeClass;
	EXPECT_EQ(R.m_pfnOnIncludeClass, &C::OnIncludeClass);
	EXPECT_EQ(R.m_pfnOnIncludeTemplate, &C::OnIncludeTemplate);
	EXPECT_EQ(R.m_pfnOnClientCreate, &CWObject::OnClientCreate);
	EXPECT_EQ(R.m_pfnOnClientExecute, &CWObject::OnClientExecute);
	EXPECT_EQ(R.m_pfnOnClientRefresh, &C::OnClientRefresh);
	EXPECT_EQ(R.m_pfnOnClientPredict, &CWObject_Player::OnClientPredict);
	EXPECT_EQ(R.m_pfnOnClientRender, &C::OnClientRender);
	EXPECT_EQ(R.m_pfnOnClientMessage, &C::OnClientMessage);
	EXPECT_EQ(R.m_pfnOnClientNetMsg, &C::OnClientNetMsg);
	EXPECT_EQ(R.m_pfnOnClientUpdate, &C::OnClientUpdate);
	EXPECT_EQ(R.m_pfnOnClientPrecache, &CWObject::OnClientPrecache);
	EXPECT_EQ(R.m_pfnOnClientPrecacheClass, &C::OnClientPrecacheClass);
	EXPECT_EQ(R.m_pfnOnClientLoad, &C::OnClientLoad);
	EXPECT_EQ(R.m_pfnOnClientSave, &C::OnClientSave);
	EXPECT_EQ(R.m_pfnOnIntersectLine, &C::OnIntersectLine);
	EXPECT_EQ(R.m_pfnOnPhysicsEvent, &C::OnPhysicsEvent);
}

TEST_F(CharClientMsg, AViewportOneByteShortIsRefused)
{
	CRC_Viewport VP;
	m_pCD->m_BackPlane = 5000.0f;
	m_pCD->m_Camera.m_PrevFOV = 80.0f;
	m_pCD->m_Camera.m_FOV = 80.0f;
	CWObject_Message Short = WithData(OBJSYSMSG_GETVIEWPORT, &VP, int(sizeof(CRC_Viewport)) - 1);
	EXPECT_EQ(Send(Short), 0);
	CWObject_Message Whole = WithData(OBJSYSMSG_GETVIEWPORT, &VP, int(sizeof(CRC_Viewport)));
	EXPECT_EQ(Send(Whole), 1);
	EXPECT_FLOAT_EQ(VP.GetFOV(), 80.0f);
	EXPECT_FLOAT_EQ(VP.GetBackPlane(), 5000.0f);
}

TEST_F(CharClientMsg, WithNoPredictTheCameraFollowsTheReceivedPosition)
{
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP; // the camera is the turned position plus the eye
	m_spCopy->m_LinkedPos.Unit();
	m_spCopy->m_LinkedPos.k[3][0] = 100.0f;
	Predict(150.0f);
	// A fresh frame, and a prediction step that keeps the copy made above.
	m_spClient->m_Now = 8.0;
	m_spClient->m_LastUnpackTime = 8.0;
	NCharClientTest::CPredictHandlerScope Keep(m_spCopy, [](CWObject_Client*, CWorld_Client*, int, int, int) {});
	CMat4Dfp32 Cam;
	CWObject_Message Msg = WithData(OBJSYSMSG_GETCAMERA, &Cam, 64);
	EXPECT_EQ(Send(Msg), 1);
	EXPECT_FLOAT_EQ(Cam.k[3][0], 150.0f);
	EXPECT_FLOAT_EQ(Cam.k[3][2], 64.0f);
	NoPredict();
	EXPECT_EQ(Send(Msg), 1);
	EXPECT_FLOAT_EQ(Cam.k[3][0], 100.0f);
	// A matrix of the wrong size is refused.
	CWObject_Message Short = WithData(OBJSYSMSG_GETCAMERA, &Cam, 63);
	EXPECT_EQ(Send(Short), 0);
}

TEST_F(CharClientMsg, ACutsceneCameraTakesTheCharactersShake)
{
	// The cutscene camera (object 7) answers with the matrix as it was given.
	m_spClient->m_lAnswers[OBJSYSMSG_GETCAMERA] = 1;
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_CUTSCENE;
	m_pCD->m_iCutsceneCamera = int16(7);
	m_pCD->m_GameTick = 106;
	CMat4Dfp32 Given;
	Given.Unit();
	Given.SetRow(3, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	CMat4Dfp32 Turned = Given;
	Turned.RotX_x_M(-0.25f);
	Turned.RotY_x_M(0.25f);
	auto Camera = [&]() {
		CMat4Dfp32 Cam = Given;
		CWObject_Message Msg = WithData(OBJSYSMSG_GETCAMERA, &Cam, 64);
		EXPECT_EQ(Send(Msg), 1);
		return Cam;
	};
	// No shake: the camera object's view turned into the camera's axes.
	CMat4Dfp32 Cam = Camera();
	EXPECT_EQ(m_spClient->m_lMessages.back(), std::make_pair(int(OBJSYSMSG_GETCAMERA), 7));
	for (int r = 0; r < 4; r++)
		EXPECT_EQ(Cam.GetRow(r), Turned.GetRow(r)) << r;
	// A shake 6 ticks into its 20 (full strength) moves and tilts that view as it
	// would the character's own camera; once over, the view is the object's again.
	m_pCD->m_ShakeDuration = 20;
	m_pCD->m_ShakeStart = 100;
	m_pCD->m_ShakeSpeed = 50.0f;
	m_pCD->m_ShakeMagnitude = 100.0f;
	CMat4Dfp32 Shaken = Turned;
	C::Camera_ShakeItBaby(m_spClient, Shaken, m_pCD, 0.0f);
	ASSERT_GT((Shaken.GetRow(3) - Turned.GetRow(3)).Length(), 0.01f);
	Cam = Camera();
	for (int r = 0; r < 4; r++)
		EXPECT_EQ(Cam.GetRow(r), Shaken.GetRow(r)) << r;
	m_pCD->m_GameTick = 121;
	Cam = Camera();
	for (int r = 0; r < 4; r++)
		EXPECT_EQ(Cam.GetRow(r), Turned.GetRow(r)) << r;
}

TEST_F(CharClientMsg, TheRenderMatrixIsTheLastValidPrediction)
{
	m_spCopy->m_LinkedPos.Unit();
	CMat4Dfp32 M;
	CWObject_Message Msg = WithData(C::OBJMSG_CHAR_GETRENDERMATRIX, &M, 64);
	EXPECT_EQ(Send(Msg), 1); // no prediction yet: the copy itself
	EXPECT_FLOAT_EQ(M.k[3][0], 0.0f);
	Predict(10.0f);
	CWObject_Client* pSecond = Predict(20.0f);
	ASSERT_TRUE(pSecond);
	EXPECT_EQ(Send(Msg), 1);
	EXPECT_FLOAT_EQ(M.k[3][0], 20.0f);
	NoPredict();
	EXPECT_EQ(Send(Msg), 1);
	EXPECT_FLOAT_EQ(M.k[3][0], 0.0f);
}

TEST_F(CharClientMsg, NameAndHealthTravelThroughTheAddress)
{
	m_pCD->m_Name.Edit().Set("Ragnar");
	m_pCD->m_Health = uint8(77);
	C::CWO_CharNameHealth Answer;
	CWObject_Message Msg(C::OBJMSG_CHAR_GETNAMEANDHEALTH);
	EXPECT_EQ(Send(Msg), 0); // no address
	Msg.m_pParam0 = &Answer;
	EXPECT_EQ(Send(Msg), 1);
	ASSERT_TRUE(Answer.m_pName);
	EXPECT_STREQ(Answer.m_pName, "Ragnar");
	EXPECT_EQ(Answer.m_Health, 77);
}

TEST_F(CharClientMsg, RecordsAreTakenOnlyAtTheirSize)
{
	uint8 Mood[2] = {0, 0};
	m_pCD->m_Mood = uint8(3);
	CWObject_Message Two = WithData(0x106F, Mood, 2);
	EXPECT_EQ(Send(Two), 0);
	CWObject_Message One = WithData(0x106F, Mood, 1);
	EXPECT_EQ(Send(One), 1);
	EXPECT_EQ(Mood[0], 3);
	char Text[512];
	CWObject_Message Line = WithData(0x1073, Text, 511);
	EXPECT_EQ(Send(Line), 0);
	CWObject_Message Nothing(0x02);
	EXPECT_EQ(Send(Nothing), 0);
}

TEST_F(CharClientMsg, EveryTruncationOfANetMessageThrowsAndChangesNothing)
{
	const size_t nObjects = m_spClient->m_lspObjects.size();
	for (const CNetMsg& Golden : GoldenNetMsgs())
	{
		for (int n = 0; n < Golden.m_MsgSize; n++)
		{
			CNetMsg Cut(Golden.m_MsgType);
			Cut.AddData(Golden.m_Data, n);
			EXPECT_THROW(m_spCopy->m_pRTC->m_pfnOnClientNetMsg(m_spCopy, m_spClient, Cut), CCException)
				<< "type " << int(Golden.m_MsgType) << " size " << n;
		}
		EXPECT_NO_THROW(m_spCopy->m_pRTC->m_pfnOnClientNetMsg(m_spCopy, m_spClient, Golden));
		EXPECT_EQ(m_pCD->m_hSpeechVoice, 0);
	}
	EXPECT_EQ(m_spClient->m_lspObjects.size(), nObjects);
	// A message without a copy is safe too.
	for (const CNetMsg& Golden : GoldenNetMsgs())
		EXPECT_NO_THROW(C::OnClientNetMsg(nullptr, m_spClient, Golden));
	// So is one without a world client.
	for (const CNetMsg& Golden : GoldenNetMsgs())
		EXPECT_NO_THROW(C::OnClientNetMsg(m_spCopy, nullptr, Golden)) << int(Golden.m_MsgType);
}

TEST_F(CharClientMsg, ARumblePlaysOnlyWithVibrationOnWhileTheGameRuns)
{
	// The fixture's system, or one of this test's.
	std::optional<NTestSupport::CSystemScope> Scope;
	NTestSupport::CTestSystem* pSystem = dynamic_cast<NTestSupport::CTestSystem*>(MSystem_GetSystem());
	if (!pSystem)
		pSystem = Scope.emplace().m_pSystem;
	const spCRegistry spOldOptions = pSystem->m_spOptions;
	pSystem->m_spOptions = new CRegistry_Dynamic;
	TPtr<CRecordingInput> spInput = new CRecordingInput;
	pSystem->m_spInput = spInput.Get();
	m_spClient->m_iGameObj = 9;
	CNetMsg Rumble(C::NETMSG_CHAR_RUMBLE);
	Rumble.AddStr("Hit_Light");

	pSystem->m_spOptions->SetKeyi("VIBRATION", 0);
	m_spClient->m_lAnswers[0x87] = 3;
	C::OnClientNetMsg(m_spCopy, m_spClient, Rumble);
	EXPECT_TRUE(m_spClient->m_lMessages.empty()); // the game is not even asked
	EXPECT_TRUE(spInput->m_lSet.empty());

	pSystem->m_spOptions->SetKeyi("VIBRATION", 1);
	m_spClient->m_lAnswers[0x87] = 1;
	C::OnClientNetMsg(m_spCopy, m_spClient, Rumble);
	ASSERT_EQ(m_spClient->m_lMessages.size(), 1u);
	EXPECT_EQ(m_spClient->m_lMessages[0], std::make_pair(0x87, 9));
	EXPECT_TRUE(spInput->m_lSet.empty());

	m_spClient->m_lAnswers[0x87] = 3;
	C::OnClientNetMsg(m_spCopy, m_spClient, Rumble);
	EXPECT_EQ(spInput->m_lSet, std::vector<std::string>{"Hit_Light"});
	pSystem->m_spInput = nullptr;
	pSystem->m_spOptions = spOldOptions;
}

// The small client messages on a copy without an anim graph or RPG object: each takes
// what it reads, refuses what it lacks, and never reads a record of the wrong size.
TEST_F(CharClientMsg, TheSmallClientMessagesAnswerFromTheCopysData)
{
	// 0x102A: the low byte of p0 into the variant byte of hand 0's record, nothing dirty.
	m_pCD->AutoVar_TakeDirtyMask();
	CWObject_Message Variant(0x102A, 0x1234);
	EXPECT_EQ(Send(Variant), 1);
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_State, 0x34);
	EXPECT_EQ(m_pCD->AutoVar_TakeDirtyMask(), 0);

	// 0x106C: 2 while either item's flag byte has 0x02.
	struct CFlags
	{
		uint8 m_Item0, m_Item1;
		mint m_Answer;
	};
	for (const CFlags& Case : {CFlags{0x00, 0x00, 0}, CFlags{0x02, 0x00, 2}, CFlags{0x00, 0x02, 2}, CFlags{0xFD, 0xFD, 0}})
	{
		m_pCD->m_Item0_Flags = Case.m_Item0;
		m_pCD->m_Item1_Flags = Case.m_Item1;
		CWObject_Message Flags(0x106C);
		EXPECT_EQ(Send(Flags), Case.m_Answer) << int(Case.m_Item0) << " " << int(Case.m_Item1);
	}

	// Without an anim graph: not busy (0x1036), not downed (0x1066), and a move token
	// is refused.
	CWObject_Message Busy(0x1036), Downed(0x1066);
	EXPECT_EQ(Send(Busy), 0);
	EXPECT_EQ(Send(Downed), 0);
	char Action[] = "ATTACK";
	CWObject_Message Token = WithData(C::OBJMSG_CHAR_MOVETOKEN, Action, int(sizeof(Action)));
	EXPECT_EQ(Send(Token), 0);

	// 0x1067 and 0x1070 need their record; 0x1073 needs the RPG object's item.
	CWObject_Message Instance(0x1067), Dialogue(0x1070);
	EXPECT_EQ(Send(Instance), 0);
	EXPECT_EQ(Send(Dialogue), 0);
	char Text[512] = "untouched";
	CWObject_Message Line = WithData(0x1073, Text, 512);
	EXPECT_EQ(Send(Line), 0);
	EXPECT_STREQ(Text, "untouched");

	// The two other status bars without a 2D utility draw nothing and are handled.
	CWObject_Message Two(C::OBJMSG_GAME_RENDERSTATUSBAR2), Survival(C::OBJMSG_GAME_RENDERSTATUSBARSURVIVAL);
	EXPECT_EQ(Send(Two), 1);
	EXPECT_EQ(Send(Survival), 1);

	// An id of no one's answers 0 through the base classes.
	CWObject_Message Unknown(0x7E57);
	EXPECT_EQ(Send(Unknown), 0);
}

// An animation-state request is taken only with a record of its size.
TEST_F(CharClientMsg, AnAnimStateIsFilledOnlyIntoARecordOfItsSize)
{
	CXR_AnimStateRec State;
	CWObject_Message None(OBJSYSMSG_GETANIMSTATE);
	EXPECT_EQ(Send(None), 0);
	CWObject_Message Short = WithData(OBJSYSMSG_GETANIMSTATE, &State, int(sizeof(State)) - 1);
	EXPECT_EQ(Send(Short), 0);
}

// Setting the target on a copy takes p0 when it comes with its address, 0 without,
// and runs the target refresh, which clears the angle, distance and zone of the last
// target before it looks again.
TEST_F(CharClientMsg, SettingTheTargetRefreshesTheTargetValues)
{
	int32 Index = 7;
	CWObject_Message Set(CWO_Character_ClientData::OBJMSG_CHAR_SETTARGET, 7);
	Set.m_pParam0 = &Index;
	m_pCD->m_TargetAngle = 0.5f;
	m_pCD->m_TargetDistance = 12.0f;
	m_pCD->m_TargetZone = 3;
	EXPECT_EQ(Send(Set), 1);
	EXPECT_EQ(int(m_pCD->m_iTarget), 7);
	EXPECT_EQ(int(m_pCD->m_iCurTarget), 7);
	EXPECT_FLOAT_EQ(m_pCD->m_TargetAngle, 0.0f);
	EXPECT_EQ(m_pCD->m_TargetDistance, FLT_MAX);
	EXPECT_EQ(int(m_pCD->m_TargetZone), 0);
	CWObject_Message Clear(CWO_Character_ClientData::OBJMSG_CHAR_SETTARGET, 7);
	EXPECT_EQ(Send(Clear), 1);
	EXPECT_EQ(int(m_pCD->m_iTarget), 0);
	EXPECT_EQ(int(m_pCD->m_iCurTarget), 0);
}

// In a cutscene the viewport's field of view is the cutscene camera's answer, or the
// character's own camera field of view when there is no camera or it answers 0.
TEST_F(CharClientMsg, ACutsceneViewportTakesTheCamerasFieldOfView)
{
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_CUTSCENE;
	m_pCD->m_CameraFOV = 70.0f;
	m_pCD->m_BackPlane = 4000.0f;
	struct
	{
		int m_iCamera;
		mint m_Answer;
		fp32 m_FOV;
		bool m_bAsked;
	} lCases[] = {{5, 60, 60.0f, true}, {5, 0, 70.0f, true}, {0, 60, 70.0f, false}};
	for (const auto& Case : lCases)
	{
		m_pCD->m_iCutsceneCamera = int16(Case.m_iCamera);
		m_spClient->m_lAnswers[OBJSYSMSG_GETFOV] = Case.m_Answer;
		m_spClient->m_lMessages.clear();
		CRC_Viewport VP;
		CWObject_Message Msg = WithData(OBJSYSMSG_GETVIEWPORT, &VP, int(sizeof(CRC_Viewport)));
		EXPECT_EQ(Send(Msg), 1);
		EXPECT_FLOAT_EQ(VP.GetFOV(), Case.m_FOV) << Case.m_iCamera << " " << Case.m_Answer;
		EXPECT_FLOAT_EQ(VP.GetBackPlane(), 4000.0f);
		const bool bAsked = std::find(m_spClient->m_lMessages.begin(), m_spClient->m_lMessages.end(),
								std::make_pair(int(OBJSYSMSG_GETFOV), Case.m_iCamera)) != m_spClient->m_lMessages.end();
		EXPECT_EQ(bAsked, Case.m_bAsked) << Case.m_iCamera;
	}
}

// With a skeleton the animation state of the copy is filled and the request answered.
TEST_F(CharClientMsg, AnAnimStateIsFilledForACopyWithASkeleton)
{
	CXR_AnimStateRec State;
	CWObject_Message Msg = WithData(OBJSYSMSG_GETANIMSTATE, &State, int(sizeof(State)));
	Msg.m_VecParam0 = CVec3Dfp32(0.5f, 0.0f, 0.0f);
	m_spCopy->m_iModel[0] = 0;
	EXPECT_EQ(Send(Msg), 0); // no skeleton
	GiveSkeleton();
	EXPECT_EQ(Send(Msg), 1);
	EXPECT_EQ(State.m_iObject, m_spCopy->m_iObject);
	EXPECT_EQ(State.m_pSkeletonInst, C::GetSkeletonInstance(m_spCopy.Get()));
}

// A hit mark the client can make stands at the position facing away from the normal,
// and carries the normal's length, the byte and the colour of a character's mark.
TEST_F(CharClientMsg, AHitMarkIsMadeAtThePointFacingAwayFromTheNormal)
{
	CNetMsg Mark(C::NETMSG_CHAR_HITMARK);
	for (fp32 v : {1.0f, 2.0f, 3.0f, 3.0f, 0.0f, 0.0f})
		Mark.Addfp32(v);
	Mark.AddInt8(7);
	Mark.AddStr("Character");
	C::OnClientNetMsg(m_spCopy, m_spClient, Mark);
	CWObject_Client* pMade = nullptr;
	for (const auto& spObj : m_spClient->m_lspClientExecute)
		if (spObj && spObj->m_iClass == m_liClasses["Character"])
			pMade = spObj.Get();
	ASSERT_TRUE(pMade);
	EXPECT_EQ(pMade->m_Data[0], 3);
	EXPECT_EQ(pMade->m_Data[1], 7);
	EXPECT_EQ(uint32(pMade->m_Data[2]), 0xFFC02020u);
	EXPECT_EQ(pMade->m_LinkedPos.GetRow(3), CVec3Dfp32(1.0f, 2.0f, 3.0f));
	EXPECT_NEAR(pMade->m_LinkedPos.k[0][0], -1.0f, 1e-5f);
}

// 0x1073 writes the line of the item in the player's weapon hand into a 512-byte
// buffer: the first-person model, the item's identifier, type, count, animation word
// and joint, then the hand's attach angles.
TEST_F(CharClientMsg, TheWeaponHandsLineIsWrittenIntoTheBuffer)
{
	TPtr<CRPG_Object> spRPG = CRPG_Object::CreateObject("Char", m_spServer);
	CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(spRPG.Get());
	ASSERT_TRUE(pRPG);
	TPtr<CRPG_Object_Item> spItem = dynamic_cast<CRPG_Object_Item*>(CRPG_Object::CreateObject("Item", m_spServer).Get());
	ASSERT_TRUE(spItem);
	spItem->m_Identifier = 0x77;
	spItem->m_ItemType = 3;
	spItem->m_NumItems = 5;
	spItem->m_iAnimWord0 = -1;
	spItem->m_iAttachJoint = 8;
	pRPG->m_lspHand[1] = spItem;
	m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(pRPG);
	m_pCD->m_FPModel = int16(12);
	m_pCD->m_Item1_Model.Edit().m_AttachAngles = CVec3Dfp32(0.25f, 0.0f, -0.5f);
	char Text[512] = "untouched";
	CWObject_Message Line = WithData(0x1073, Text, 512);
	EXPECT_EQ(Send(Line), 1);
	EXPECT_STREQ(Text, "12:119:3:5:-1:8:0.250000,0.000000,-0.500000");
	// The empty weapon hand writes nothing.
	pRPG->m_lspHand[1] = nullptr;
	strcpy(Text, "untouched");
	EXPECT_EQ(Send(Line), 0);
	EXPECT_STREQ(Text, "untouched");
}

// A field of view no viewport can take (from the camera's values or a cutscene
// camera's answer) gives the default 90 degrees.
TEST_F(CharClientMsg, AnImpossibleFieldOfViewGivesNinety)
{
	struct
	{
		bool m_bCutscene;
		fp32 m_CameraFOV;
		mint m_Answer;
		fp32 m_FOV;
	} lCases[] = {
		{false, 179.0f, 0, 179.0f}, {false, 180.0f, 0, 90.0f}, {false, 0.0f, 0, 90.0f}, {false, -5.0f, 0, 90.0f},
		{false, NAN, 0, 90.0f}, {true, 0.0f, 200, 90.0f}, {true, 0.0f, 45, 45.0f},
	};
	for (const auto& Case : lCases)
	{
		m_spCopy->m_ClientFlags = Case.m_bCutscene ? C::CLIENTFLAGS_CUTSCENE : 0;
		m_pCD->m_Camera.m_PrevFOV = Case.m_CameraFOV;
		m_pCD->m_Camera.m_FOV = Case.m_CameraFOV;
		m_pCD->m_iCutsceneCamera = int16(5);
		m_spClient->m_lAnswers[OBJSYSMSG_GETFOV] = Case.m_Answer;
		CRC_Viewport VP;
		CWObject_Message Msg = WithData(OBJSYSMSG_GETVIEWPORT, &VP, int(sizeof(CRC_Viewport)));
		EXPECT_EQ(Send(Msg), 1);
		EXPECT_FLOAT_EQ(VP.GetFOV(), Case.m_FOV) << Case.m_bCutscene << " " << Case.m_CameraFOV << " " << Case.m_Answer;
	}
}

// A hit mark whose position or normal is not a finite number is dropped: nothing is
// made at a place no one can draw.
TEST_F(CharClientMsg, AHitMarkAtNoFinitePlaceMakesNothing)
{
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	for (int iBad = 0; iBad < 6; iBad++)
		for (fp32 Bad : {fp32(NAN), Inf})
		{
			fp32 lValues[6] = {1.0f, 2.0f, 3.0f, 3.0f, 0.0f, 0.0f};
			lValues[iBad] = Bad;
			CNetMsg Mark(C::NETMSG_CHAR_HITMARK);
			for (fp32 v : lValues)
				Mark.Addfp32(v);
			Mark.AddInt8(7);
			Mark.AddStr("Character");
			size_t nLive = 0;
			for (const auto& spObj : m_spClient->m_lspClientExecute)
				nLive += spObj ? 1 : 0;
			C::OnClientNetMsg(m_spCopy, m_spClient, Mark);
			size_t nAfter = 0;
			for (const auto& spObj : m_spClient->m_lspClientExecute)
				nAfter += spObj ? 1 : 0;
			EXPECT_EQ(nAfter, nLive) << iBad << " " << Bad;
		}
}

// The object the character is bound to gives the view in place of the cutscene camera,
// cutscene or not.
TEST_F(CharClientMsg, TheBoundObjectGivesTheCamera)
{
	m_spClient->m_lAnswers[OBJSYSMSG_GETCAMERA] = 1;
	m_pCD->m_iCutsceneCamera = int16(7);
	m_pCD->m_iAttachObject = int16(8);
	for (bool bCutscene : {false, true})
	{
		m_spCopy->m_ClientFlags = bCutscene ? C::CLIENTFLAGS_CUTSCENE : 0;
		m_spClient->m_lMessages.clear();
		CMat4Dfp32 Cam;
		Cam.Unit();
		CWObject_Message Msg = WithData(OBJSYSMSG_GETCAMERA, &Cam, 64);
		EXPECT_EQ(Send(Msg), 1);
		ASSERT_FALSE(m_spClient->m_lMessages.empty());
		EXPECT_EQ(m_spClient->m_lMessages.front(), std::make_pair(int(OBJSYSMSG_GETCAMERA), 8)) << bCutscene;
	}
}

// The own player's viewport comes from the last valid prediction; with NOPREDICT from
// the received copy.
TEST_F(CharClientMsg, TheViewportComesFromThePredictionUnlessNoPredict)
{
	m_pCD->m_Camera.m_PrevFOV = m_pCD->m_Camera.m_FOV = 80.0f;
	CWObject_Client* pPred = Predict(5.0f);
	ASSERT_TRUE(pPred);
	CWO_Character_ClientData* pPredCD = C::GetClientData(pPred);
	pPredCD->m_Camera.m_PrevFOV = pPredCD->m_Camera.m_FOV = 50.0f;
	auto FOV = [&] {
		CRC_Viewport VP;
		CWObject_Message Msg = WithData(OBJSYSMSG_GETVIEWPORT, &VP, int(sizeof(CRC_Viewport)));
		EXPECT_EQ(Send(Msg), 1);
		return VP.GetFOV();
	};
	EXPECT_FLOAT_EQ(FOV(), 50.0f);
	NoPredict();
	EXPECT_FLOAT_EQ(FOV(), 80.0f);
}

// 0x1070 plays the dialogue its record names; a dialogue the map does not hold plays
// nothing and answers 0.
TEST_F(CharClientMsg, ADialogueRecordOfNoDialoguePlaysNothing)
{
	int16 Record = 5;
	CWObject_Message Dialogue(0x1070);
	Dialogue.m_pParam0 = &Record;
	const int32 Before = m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_ID];
	EXPECT_EQ(Send(Dialogue), 0);
	EXPECT_EQ(m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_ID], Before);
}
