// The head look and the first-person view of a character copy whose anim graph is in
// one state with the view and look constants given: "NO_POI" keeps the head still,
// look mode 1 aims by both characters' look heights, the first bone follows the
// first-person look, and the first-person camera sits on bone 2 at attach point 5.
#include "CharClientTestSupport.h"

#include "LogCapture.h"
#include "Raster/MRC_Viewport.h"
#include "TestSupport.h"
#include "WDataRes_AnimGraph.h"
#include "XRAnimGraphCompiler.h"
#include "XRAnimState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
typedef CWObject_Character C;

const fp32 COS36 = 0.809017f;   // cos of 0.1 turn
const fp32 COS17 = 0.953482f;   // the quarter of 0.2 turn by normalised interpolation

class CharClientLook : public NCharClientTest::CharClient
{
public:
	NTestSupport::CTempFolder m_Folder;
	NTestSupport::CLogCapture m_Log;
	void SetUp() override
	{
		CharClient::SetUp();
		GiveSkeleton();
		m_spCopy->m_LinkedPos.Unit();
		m_spCopy->m_LastPos.Unit();
		m_pCD->m_PhysHeight = uint8(32);
		m_pCD->m_GameTick = 200;
		m_pCD->m_GameTime = CFixedTime(10.0f);
	}
	// The copy's anim graph: one state entered at 10 s with the constants given
	// (VIEW is constant 12, LOOK constant 13, FLAGS constant 10), whose action ACTIONX
	// (which never fires by itself) moves the token to _Target; _More: further states.
	void PlayState(const std::string& _Constants, const std::string& _Target = "TERMINATE",
		const std::string& _More = "")
	{
		const std::string Text =
			"*ANIMGRAPH { *DECLARATIONS { *PROPERTIES { *STATETIME 0 *ONE 18 } *OPERATORS { *\"=\" 0 }"
			" *STATECONSTANTS { *FLAGS 10 *VIEW 12 *LOOK 13 } }"
			" *STATES S { *S { *DISABLEWARNINGS MISSINGANIMATION *CONSTANTS { " +
			_Constants + " } *ACTIONS { *ACTIONX { *MOVETOKEN { *TARGETSTATE " + _Target +
			" } *CONDITIONSET { *\"ONE = 0\" } } } } " + _More + " } }";
		const std::string Path = m_Folder.m_Path + "/Graph.xrg";
		NTestSupport::WriteFile(Path, Text);
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Parse(Text.c_str(), Text.c_str(), int(Text.size()), CStr());
		spCXRAG spGraph = new CXRAG;
		CXRAG_Compiler Compiler;
		CStr Output;
		ASSERT_TRUE(Compiler.Compile(spReg->GetChild(0), spGraph, Path.c_str(), Output)) << Text;
		TPtr<CWRes_AnimGraph> spGraphRc = new CWRes_AnimGraph;
		spGraphRc->m_iClass = WRESOURCE_CLASS_ANIMGRAPH;
		spGraphRc->m_spAnimGraph = spGraph;
		TPtr<CWRes_AGAnimList> spListRc = new CWRes_AGAnimList;
		spListRc->m_iClass = WRESOURCE_CLASS_AGANIMLIST;
		spListRc->m_spAnimList = new CXRAG_AnimList;
		const int iGraph = m_spMapData->m_lspResources.Len();
		m_spMapData->m_lspResources.Add(spCWResource(spGraphRc.Get()));
		m_spMapData->m_lspResources.Add(spCWResource(spListRc.Get()));
		m_pCD->m_AnimGraph.Clear();
		m_pCD->m_AnimGraph.SetResourceIndex_AnimGraph(iGraph);
		m_pCD->m_AnimGraph.SetResourceIndex_AnimList(iGraph + 1);
		m_pCD->AG_Setup(m_spServer);
		m_pCD->m_AnimGraph.Refresh(CWAGI_Context(m_spCopy.Get(), m_spClient.Get(), CFixedTime(10.0f), 0.05f));
	}
	// The copy's skeleton evaluated afresh at its matrix.
	CXR_SkeletonInstance* Evaluate()
	{
		m_pCD->m_bAnimCacheValid = 0;
		CXR_AnimStateRec State;
		EXPECT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, m_spCopy->m_LinkedPos, 1.0f, &State, nullptr, 11));
		CXR_SkeletonInstance* pInst = C::GetSkeletonInstance(m_spCopy.Get());
		EXPECT_TRUE(pInst && pInst->m_nBoneTransform >= 17);
		return pInst;
	}
};
} // namespace

TEST_F(CharClientLook, NoPoiNeverTurnsTheHead)
{
	PlayState("*LOOK 2");
	ASSERT_EQ(m_pCD->GetStateConstantInt(nullptr, 13, -1), 2) << "the graph gives look mode 2";
	// Looking 0.2 turn to the side of the body at an object.
	m_pCD->m_LookAngles = m_pCD->m_TargetLookAngles = CVec3Dfp32(0.0f, 0.0f, 0.2f);
	m_pCD->m_iLookObject = 5;
	CXR_SkeletonInstance* pInst = Evaluate();
	ASSERT_TRUE(pInst);
	EXPECT_NEAR(pInst->m_pBoneTransform[9].k[0][0], COS17, 2e-5f);
	EXPECT_NEAR(pInst->m_pBoneTransform[8].k[0][0], COS17, 2e-5f);
	// With NO_POI the spine and head keep the animation's pose.
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | uint32(C::CHARFLAGS_NOPOI);
	pInst = Evaluate();
	ASSERT_TRUE(pInst);
	for (int b : {8, 9, 10, 11, 12, 16})
		EXPECT_NEAR(pInst->m_pBoneTransform[b].k[0][0], 1.0f, 1e-6f) << b;
}

TEST_F(CharClientLook, LookModeOneAimsByBothLookHeights)
{
	// Own height 2 x 32 = 64; the target 2 x 20 = 40 or 2 x 52 = 104 high. In look
	// mode 1 the height first gains own x target look height; above 64 only what
	// passes 64 + 32 counts.
	const fp32 NaN = std::nanf("");
	const struct
	{
		int m_Mode;
		fp32 m_Own, m_Target;
		uint8 m_Height;
		fp32 m_Z;
	} lCases[] = {
		{1, 1.0f, 1.0f, 20, 41.0f}, // the layer's defaults
		{1, 2.0f, 3.0f, 20, 46.0f},
		{1, 2.0f, 3.0f, 52, 78.0f}, // 110: 64 + (110 - 96)
		{2, 2.0f, 3.0f, 52, 72.0f}, // no look height outside mode 1
		{0, 2.0f, 3.0f, 20, 40.0f},
		{1, 2.0f, NaN, 20, 40.0f},  // a look height that is not a number counts 0
	};
	TPtr<CWObject_Client> spTarget = NewCopy(5, "Character");
	spTarget->m_LinkedPos.Unit();
	spTarget->m_LinkedPos.k[3][2] = 100.0f;
	CWO_Character_ClientData* pTCD = C::GetClientData(spTarget.Get());
	ASSERT_TRUE(pTCD);
	EXPECT_EQ(C::Char_GetLookHeight(pTCD), 1.0f);
	for (const auto& c : lCases)
	{
		m_pCD->m_LookBlend[0] = c.m_Own;
		pTCD->m_LookBlend[0] = c.m_Target;
		pTCD->m_PhysHeight = c.m_Height;
		const CVec3Dfp32 P = C::Char_GetLookPoint(m_spCopy, m_pCD, spTarget, c.m_Mode);
		EXPECT_FLOAT_EQ(P.k[2], 100.0f + c.m_Z) << c.m_Mode << " " << c.m_Own << " " << c.m_Target << " "
												<< int(c.m_Height);
	}
	EXPECT_EQ(C::Char_GetLookHeight(nullptr), 0.0f);
}

TEST_F(CharClientLook, TheFirstBoneFollowsTheFirstPersonLook)
{
	PlayState("*VIEW 1");
	ASSERT_TRUE(m_pCD->IsInFirstPersonMode(nullptr));
	const struct
	{
		fp32 m_BodyYaw;   // turns of the copy's matrix about z
		CVec3Dfp32 m_Look; // roll, pitch, yaw in turns
		fp32 m_xx, m_yy;   // bone 0's first two diagonal elements relative to its pose
	} lCases[] = {
		{0.0f, CVec3Dfp32(0.0f, 0.0f, 0.1f), COS36, COS36}, // 0.1 turn aside: about z
		{0.0f, CVec3Dfp32(0.0f, 0.1f, 0.0f), COS36, 1.0f},  // pitch: about the side axis
		{0.1f, CVec3Dfp32(0.0f, 0.0f, 0.1f), 1.0f, 1.0f},   // the body already faces the look
	};
	for (const auto& c : lCases)
	{
		m_spCopy->m_LinkedPos.Unit();
		m_spCopy->m_LinkedPos.M_x_RotZ(c.m_BodyYaw);
		// The pose with the look along the body, then with the case's look.
		m_pCD->m_FPLook = CVec3Dfp32(0.0f, 0.0f, c.m_BodyYaw);
		CXR_SkeletonInstance* pInst = Evaluate();
		ASSERT_TRUE(pInst);
		std::vector<CMat4Dfp32> lPose(pInst->m_pBoneTransform, pInst->m_pBoneTransform + 17);
		m_pCD->m_FPLook = c.m_Look;
		pInst = Evaluate();
		ASSERT_TRUE(pInst);
		// Bone 0 relative to its pose is the look's turn.
		CMat4Dfp32 Inv0, Rel;
		lPose[0].InverseOrthogonal(Inv0);
		pInst->m_pBoneTransform[0].Multiply3x3(Inv0, Rel);
		EXPECT_NEAR(Rel.k[0][0], c.m_xx, 1e-5f) << c.m_BodyYaw << " " << c.m_Look.GetString().Str();
		EXPECT_NEAR(Rel.k[1][1], c.m_yy, 1e-5f) << c.m_BodyYaw << " " << c.m_Look.GetString().Str();
		EXPECT_NEAR(Rel.k[2][2], (c.m_yy < 1.0f) ? 1.0f : c.m_xx, 1e-5f);
		// The skeleton is rebuilt on it: every bone below keeps its place relative to
		// bone 0, so the arms (and the head the camera sits on) follow the view.
		CMat4Dfp32 InvNew0;
		pInst->m_pBoneTransform[0].InverseOrthogonal(InvNew0);
		for (int b = 1; b < 17; b++)
		{
			CMat4Dfp32 Was, Now;
			lPose[b].Multiply(Inv0, Was);
			pInst->m_pBoneTransform[b].Multiply(InvNew0, Now);
			for (int r = 0; r < 4; r++)
				for (int k = 0; k < 3; k++)
					EXPECT_NEAR(Now.k[r][k], Was.k[r][k], 1e-5f) << "bone " << b << " row " << r << " " << c.m_BodyYaw;
		}
	}
}

TEST_F(CharClientLook, TheFirstPersonCameraSitsOnBoneTwoAtAttachPointFive)
{
	PlayState("*VIEW 1");
	m_spCopy->m_LinkedPos.k[3][0] = 100.0f;
	m_spCopy->m_LinkedPos.k[3][1] = 50.0f;
	CMat4Dfp32 Cam = m_spCopy->m_LinkedPos;
	C::GetCamera(m_spClient, Cam, m_spCopy, 0.0f);
	// Attach point 5 lies 5 above bone 2 (the eye offset of 64 is replaced); the view
	// looks back along the bone's forward axis.
	EXPECT_NEAR(Cam.k[3][0], 100.0f, 1e-4f);
	EXPECT_NEAR(Cam.k[3][1], 50.0f, 1e-4f);
	EXPECT_NEAR(Cam.k[3][2], 5.0f, 1e-4f);
	EXPECT_NEAR(Cam.k[0][0], -1.0f, 1e-5f);
	EXPECT_NEAR(Cam.k[2][2], 1.0f, 1e-5f);
	EXPECT_NEAR(std::fabs(Cam.k[1][1]), 1.0f, 1e-5f);
	// In noclip the camera keeps the position with the eye offset.
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP;
	Cam = m_spCopy->m_LinkedPos;
	C::GetCamera(m_spClient, Cam, m_spCopy, 0.0f);
	EXPECT_EQ(Cam.GetRow(3), CVec3Dfp32(100.0f, 50.0f, 64.0f));
	// Without a skeleton the camera is left as after the eye offset.
	m_spCopy->m_ClientFlags &= ~uint32(C::CLIENTFLAGS_NOCLIP);
	m_spCopy->m_iModel[0] = 0;
	Cam = m_spCopy->m_LinkedPos;
	C::GetCamera(m_spClient, Cam, m_spCopy, 0.0f);
	EXPECT_EQ(Cam.GetRow(3), CVec3Dfp32(100.0f, 50.0f, 64.0f));
}

namespace
{
// The difference of two angles in turns, wrapped into -0.5 .. 0.5.
fp32 TurnDiff(fp32 _a, fp32 _b) { return std::remainder(_a - _b, 1.0f); }
} // namespace

// With a look mode the head tracks the target: a new tracked object starts the blend
// at 0.05, which then moves 15 % of the way toward 0.4 each update; a target behind
// the body is no point of interest, and the look falls back to the body's forward
// direction, quickly (0.35) when the current look points far behind it.
TEST_F(CharClientLook, TheHeadTracksTheTargetAndFallsBackToTheBody)
{
	PlayState("*LOOK 2");
	TPtr<CWObject_Client> spTarget = NewCopy(5, "Character");
	spTarget->m_LinkedPos.Unit();
	spTarget->m_LinkedPos.SetRow(3, CVec3Dfp32(100.0f, 100.0f, 0.0f)); // eye to eye: 45 degrees to the left
	C::GetClientData(spTarget.Get())->m_PhysHeight = uint8(32);
	m_pCD->m_iTarget = 5;
	m_pCD->m_POIBlend = 0.4f;
	m_pCD->m_LookAngles = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	C::Client_Anim(m_spCopy, m_spClient, m_pCD);
	EXPECT_EQ(int(m_pCD->m_iPOIObject.Get()), -254);
	EXPECT_EQ(int(m_pCD->m_iLookObject), -254);
	EXPECT_EQ(int(m_pCD->m_LookMode), 2);
	EXPECT_NEAR(m_pCD->m_POIBlend.Get(), 0.05f + 0.35f * 0.15f, 1e-6f);
	EXPECT_NEAR(TurnDiff(m_pCD->m_TargetLookAngles.k[2], -0.125f), 0.0f, 1e-5f);
	EXPECT_NEAR(m_pCD->m_TargetLookAngles.k[1], 0.0f, 1e-5f);
	EXPECT_NEAR(TurnDiff(m_pCD->m_LookAngles.k[2], -0.125f * 0.1025f), 0.0f, 1e-5f);
	// The same object again: the blend only moves on toward 0.4.
	C::Client_Anim(m_spCopy, m_spClient, m_pCD);
	EXPECT_NEAR(m_pCD->m_POIBlend.Get(), 0.1025f + 0.2975f * 0.15f, 1e-6f);

	// Behind the body: the flattened forward axis, blend 0.05 as something was tracked.
	spTarget->m_LinkedPos.SetRow(3, CVec3Dfp32(-100.0f, 0.0f, 0.0f));
	C::Client_Anim(m_spCopy, m_spClient, m_pCD);
	EXPECT_EQ(int(m_pCD->m_iLookObject), 0);
	EXPECT_NEAR(m_pCD->m_POIBlend.Get(), 0.05f + 0.35f * 0.15f, 1e-6f);
	EXPECT_NEAR(TurnDiff(m_pCD->m_TargetLookAngles.k[2], 0.0f), 0.0f, 1e-5f);
	// Still behind, with the current look turned round: blend 0.35.
	m_pCD->m_LookAngles = CVec3Dfp32(0.0f, 0.0f, 0.5f);
	C::Client_Anim(m_spCopy, m_spClient, m_pCD);
	EXPECT_NEAR(m_pCD->m_POIBlend.Get(), 0.35f + 0.05f * 0.15f, 1e-6f);

	// A target driven by its animation is not looked at; a look released by a hit
	// (-253) jumps to the new angles at once.
	spTarget->m_ClientFlags |= C::CLIENTFLAGS_ANIMPHYS;
	m_pCD->m_iPOIObject = int16(-253);
	m_pCD->m_LookAngles = CVec3Dfp32(0.0f, 0.1f, 0.3f);
	C::Client_Anim(m_spCopy, m_spClient, m_pCD);
	EXPECT_EQ(int(m_pCD->m_iPOIObject.Get()), -253);
	EXPECT_NEAR(TurnDiff(m_pCD->m_LookAngles.k[2], 0.0f), 0.0f, 1e-5f);
	EXPECT_NEAR(m_pCD->m_LookAngles.k[1], 0.0f, 1e-5f);
}

// Look mode 1 keeps the body's heading and raises the pitch by a fifth: a look of
// 0.1 turn up is 0.12 turn, a quarter of it on bones 8 and 9, the half on 12 and 16
// and the quarter of the remaining half on 10 and 11; the look's own heading counts
// for nothing.
TEST_F(CharClientLook, LookModeOneFollowsTheBodysHeadingWithMorePitch)
{
	PlayState("*LOOK 1");
	m_pCD->m_LookAngles = m_pCD->m_TargetLookAngles = CVec3Dfp32(0.0f, 0.1f, 0.2f);
	m_pCD->m_iLookObject = 5;
	CXR_SkeletonInstance* pInst = Evaluate();
	ASSERT_TRUE(pInst);
	const struct
	{
		int m_iBone;
		fp32 m_Cos;
	} lCases[] = {{8, 0.982602f}, {9, 0.982602f}, {10, 0.982287f}, {11, 0.982287f}, {12, 0.929776f}, {16, 0.929776f}};
	for (const auto& Case : lCases)
	{
		const CMat4Dfp32& B = pInst->m_pBoneTransform[Case.m_iBone];
		EXPECT_NEAR(B.k[0][0], Case.m_Cos, 2e-5f) << Case.m_iBone;
		EXPECT_NEAR(B.k[0][1], 0.0f, 1e-5f) << Case.m_iBone; // no turn about the vertical
	}
}

// A character without a player in a state whose flags constant has 0x400 looks in
// mode 2 whatever its look constant says, and even with NO_POI; a player's character
// in that state does not.
TEST_F(CharClientLook, AnAimingCharacterWithoutAPlayerLooksInModeTwo)
{
	PlayState("*FLAGS 1024 *LOOK 0");
	m_pCD->m_LookAngles = m_pCD->m_TargetLookAngles = CVec3Dfp32(0.0f, 0.0f, 0.2f);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | uint32(C::CHARFLAGS_NOPOI);
	for (int iPlayer : {-1, 0})
	{
		m_pCD->m_iPlayer = int16(iPlayer);
		CXR_SkeletonInstance* pInst = Evaluate();
		ASSERT_TRUE(pInst);
		for (int b : {8, 9})
			EXPECT_NEAR(pInst->m_pBoneTransform[b].k[0][0], iPlayer == -1 ? COS17 : 1.0f, 2e-5f) << iPlayer << " " << b;
		for (int b : {12, 16})
			EXPECT_NEAR(pInst->m_pBoneTransform[b].k[0][0], 1.0f, 1e-6f) << iPlayer << " " << b;
	}
}

// Look angles that are no number turn no bone into one: the head keeps the pose.
TEST_F(CharClientLook, LookAnglesOfNoNumberLeaveThePose)
{
	PlayState("*LOOK 2");
	const fp32 NaN = std::nanf("");
	m_pCD->m_LookAngles = m_pCD->m_TargetLookAngles = CVec3Dfp32(NaN, NaN, NaN);
	m_pCD->m_iLookObject = 5;
	CXR_SkeletonInstance* pInst = Evaluate();
	ASSERT_TRUE(pInst);
	for (int b : {8, 9, 10, 11})
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 3; c++)
				EXPECT_TRUE(std::isfinite(pInst->m_pBoneTransform[b].k[r][c])) << b << " " << r << c;
	EXPECT_NEAR(pInst->m_pBoneTransform[9].k[0][0], 1.0f, 1e-6f);
}

// A predicted frame shows the view's model: in first-person mode the first-person model
// with the weapon hand's first-person bit, and the body turned to the look; otherwise
// the body's model without the bit.
TEST_F(CharClientLook, APredictedFrameShowsTheViewsModel)
{
	m_pCD->m_Model = int16(m_liModels["TestSkel17"]);
	m_pCD->m_FPModel = int16(m_liModels["ExtraPlain"]);
	for (const char* pView : {"*VIEW 1", "*VIEW 0"})
	{
		PlayState(pView);
		const bool bFirst = m_pCD->IsInFirstPersonMode(nullptr);
		EXPECT_EQ(bFirst, pView[6] == '1');
		m_spCopy->m_Pos.Unit();
		m_spCopy->m_LinkedPos.Unit();
		CCmd Look;
		Look.Create_Look(CVec3Dfp32(0.0f, 0.0f, 6554.0f), 10); // 0.1 turn to the side
		Look.m_ID = 7;
		CControlFrame F;
		F.AddCmd(Look);
		EXPECT_EQ(m_pCD->OnClientPredictControlFrame(m_spClient, m_spCopy, F, true), 7);
		EXPECT_EQ(int(m_spCopy->m_iModel[0]), int(bFirst ? m_pCD->m_FPModel.Get() : m_pCD->m_Model.Get())) << pView;
		EXPECT_EQ(m_pCD->m_Item1_Flags.Get() & 1, bFirst ? 1 : 0) << pView;
		const CVec3Dfp32 a = C::Char_GetAnglesFromMatrix(m_spCopy->m_Pos);
		EXPECT_NEAR(std::remainder(a.k[2] - (bFirst ? 0.1f : 0.0f), 1.0f), 0.0f, 1e-3f) << pView;
	}
}

// A copy's anim graph takes a token move by action name as the server's does; a name
// without its terminating zero inside the data is refused.
TEST_F(CharClientLook, TheCopysTokenIsMovedByActionName)
{
	PlayState("*LOOK 0", "T", "*T { *DISABLEWARNINGS MISSINGANIMATION }");
	const CWAGI_Token* pToken = m_pCD->m_AnimGraph.GetTokenFromID(0);
	ASSERT_NE(pToken, nullptr);
	const int16 iStart = pToken->GetStateIndex();
	auto Send = [&](const char* _pText, int _Size) {
		CWObject_Message Msg(C::OBJMSG_CHAR_MOVETOKEN);
		Msg.m_pData = const_cast<char*>(_pText);
		Msg.m_DataSize = _Size;
		return m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, Msg);
	};
	EXPECT_EQ(Send("S.NOSUCH", 9), 1);
	EXPECT_EQ(m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex(), iStart);
	EXPECT_EQ(Send("S.ACTIONX", 9), 0); // the zero left out
	EXPECT_EQ(Send("S.ACTIONX", 0), 0);
	EXPECT_EQ(m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex(), iStart);
	EXPECT_EQ(Send("S.ACTIONX", 10), 1);
	EXPECT_NE(m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex(), iStart);
}

// While the state aims (flags 0x400) the viewport takes the aiming field of view,
// except in noclip, where the camera's own holds.
TEST_F(CharClientLook, AnAimingStateNarrowsTheViewport)
{
	PlayState("*FLAGS 1024");
	m_pCD->m_ViewportFOV = uint8(40);
	m_pCD->m_Camera.m_PrevFOV = m_pCD->m_Camera.m_FOV = 80.0f;
	for (bool bNoclip : {false, true})
	{
		m_spCopy->m_ClientFlags = bNoclip ? C::CLIENTFLAGS_NOCLIP : 0;
		CRC_Viewport VP;
		CWObject_Message Msg(OBJSYSMSG_GETVIEWPORT);
		Msg.m_pData = &VP;
		Msg.m_DataSize = int32(sizeof(CRC_Viewport));
		EXPECT_EQ(m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, Msg), 1);
		EXPECT_FLOAT_EQ(VP.GetFOV(), bNoclip ? 80.0f : 40.0f) << bNoclip;
	}
}

// 0x1067 tells whether another state's view constant differs from the current
// state's (low bytes compared).
TEST_F(CharClientLook, AStateOfAnotherViewIsReported)
{
	PlayState("*VIEW 1", "T", "*T { *DISABLEWARNINGS MISSINGANIMATION *CONSTANTS { *VIEW 256 } }");
	auto Differs = [&](int _iState) {
		CWAGI_StateInstance SI(CWAGI_SIID(), nullptr, nullptr);
		SI.m_iState = uint16(_iState);
		CWObject_Message Msg(0x1067);
		Msg.m_pParam0 = &SI;
		return m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, Msg);
	};
	const int iS = m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex();
	EXPECT_EQ(Differs(iS), 0);
	CWObject_Message Move(C::OBJMSG_CHAR_MOVETOKEN);
	char Action[] = "S.ACTIONX";
	Move.m_pData = Action;
	Move.m_DataSize = int32(sizeof(Action));
	ASSERT_EQ(m_spCopy->m_pRTC->m_pfnOnClientMessage(m_spCopy, m_spClient, Move), 1);
	const int iT = m_pCD->m_AnimGraph.GetTokenFromID(0)->GetStateIndex();
	ASSERT_NE(iT, iS);
	EXPECT_EQ(Differs(iS), 1); // 1 against 256, whose low byte is 0
	EXPECT_EQ(Differs(iT), 0);
}
