// The character's animation and camera on the client: the layer limit, the skeleton
// cache, the head look spread over the spine, the look point of a tall target, the
// eye offset and the camera shake.
#include "CharClientTestSupport.h"

#include "XRAnimState.h"
#include "XRCustomModel.h"
#include "XRSkeleton.h"

#include <gtest/gtest.h>

#include <cmath>


namespace
{
typedef CWObject_Character C;

class CharAnimClient : public NCharClientTest::CharClient
{
public:
	void SetUp() override
	{
		CharClient::SetUp();
		m_pCD->m_PhysHeight = uint8(32);
	}
};

// A rotation about z by _Turns.
CQuatfp32 TurnZ(fp32 _Turns)
{
	CQuatfp32 q;
	q.Create(CVec3Dfp32(0.0f, 0.0f, 1.0f), _Turns);
	return q;
}
} // namespace

TEST(CharAnimLayers, MoreThanSixteenLayersIsAnError)
{
	EXPECT_NO_THROW(C::Char_CheckAnimLayerCount(16));
	try
	{
		C::Char_CheckAnimLayerCount(17);
		FAIL() << "no exception";
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Layer array overflow. (17)");
		EXPECT_NE(std::string(e.GetLocation()).find("Projects/Main/GameClasses/WObj_CharAnim"), std::string::npos);
	}
}

TEST(CharHeadLook, TheLookIsSpreadOverTheSpineByTheBlendFractions)
{
	// Q turns 0.2 about z (72 degrees). By normalised interpolation from the identity:
	// a quarter gives 17.545 degrees (cos 0.953482), the half 36 degrees (cos
	// 0.809017), and half of the remaining half 18 degrees (cos 0.951057).
	const fp32 R1 = 0.953482f, R2 = 0.951057f, R3 = 0.809017f;
	struct CCase
	{
		int m_Mode;
		fp32 m_lCos[17];
	} lCases[2] = {
		{1, {1, 1, 1, 1, 1, 1, 1, 1, R1, R1, R2, R2, R3, 1, 1, 1, R3}},
		{2, {1, 1, 1, 1, 1, 1, 1, 1, R1, R1, R2, R2, 1, 1, 1, 1, 1}},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
		spInst->Create(17);
		for (int b = 0; b < 17; b++)
			spInst->m_pBoneTransform[b].k[3][0] = fp32(b); // translations stay
		C::Char_ApplyHeadLook(spInst, TurnZ(0.2f), c.m_Mode);
		for (int b = 0; b < 17; b++)
		{
			const CMat4Dfp32& B = spInst->m_pBoneTransform[b];
			EXPECT_NEAR(B.k[0][0], c.m_lCos[b], 2e-5f) << "mode " << c.m_Mode << " bone " << b;
			EXPECT_NEAR(B.k[1][1], c.m_lCos[b], 2e-5f) << "mode " << c.m_Mode << " bone " << b;
			EXPECT_NEAR(B.k[2][2], 1.0f, 1e-6f);
			EXPECT_EQ(B.k[3][0], fp32(b));
		}
	}
	// A short skeleton is left alone past its end.
	TPtr<CXR_SkeletonInstance> spShort = new CXR_SkeletonInstance;
	spShort->Create(9);
	C::Char_ApplyHeadLook(spShort, TurnZ(0.2f), 1);
	EXPECT_NEAR(spShort->m_pBoneTransform[8].k[0][0], R1, 2e-5f);
}

TEST_F(CharAnimClient, ATallTargetRaisesTheLookPointOnlyEightBeyondTheViewer)
{
	// Own height 2 x 32 = 64. Target heights 2 x 52 = 104 (40 taller), 2 x 37 = 74
	// and 2 x 20 = 40.
	const struct
	{
		uint8 m_Height;
		fp32 m_Z;
	} lCases[] = {{52, 72.0f}, {37, 64.0f}, {20, 40.0f}};
	for (const auto& c : lCases)
	{
		TPtr<CWObject_Client> spTarget = NewCopy(5, "Character");
		spTarget->m_LinkedPos.Unit();
		spTarget->m_LinkedPos.k[3][2] = 100.0f;
		C::GetClientData(spTarget.Get())->m_PhysHeight = c.m_Height;
		const CVec3Dfp32 P = C::Char_GetLookPoint(m_spCopy, m_pCD, spTarget);
		EXPECT_FLOAT_EQ(P.k[2], 100.0f + c.m_Z) << int(c.m_Height);
	}
}

TEST_F(CharAnimClient, ACharacterDrawnThreeTimesInAFrameIsEvaluatedOnce)
{
	GiveSkeleton();
	m_pCD->m_GameTime = CFixedTime(2.0f);
	CMat4Dfp32 Pos;
	Pos.Unit();
	ASSERT_TRUE(C::GetSkeletonInstance(m_spCopy.Get()));
	for (int i = 0; i < 3; i++)
	{
		CXR_AnimStateRec State;
		ASSERT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.5f, &State, nullptr, 11));
		EXPECT_EQ(State.m_pSkeletonInst, C::GetSkeletonInstance(m_spCopy.Get()));
		EXPECT_EQ(State.m_iObject, m_spCopy->m_iObject);
	}
	EXPECT_EQ(m_pCD->m_nAnimEvals, 1);
	EXPECT_GE(C::GetSkeletonInstance(m_spCopy.Get())->m_nBoneTransform, 17);
	// The next moment evaluates again.
	m_pCD->m_GameTime = CFixedTime(2.05f);
	CXR_AnimStateRec State;
	ASSERT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.5f, &State, nullptr, 11));
	EXPECT_EQ(m_pCD->m_nAnimEvals, 2);
	// Without a model nothing is evaluated.
	m_spCopy->m_iModel[0] = 0;
	m_pCD->m_GameTime = CFixedTime(3.0f);
	EXPECT_FALSE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.5f, &State, nullptr, 11));
}

TEST_F(CharAnimClient, TheEyeOffsetFollowsTheClientFlags)
{
	EXPECT_EQ(C::GetEyeOffset(m_spCopy, m_spClient), CVec3Dfp32(0.0f, 0.0f, 64.0f));
	m_spCopy->m_ClientFlags |= 0x100000;
	EXPECT_EQ(C::GetEyeOffset(m_spCopy, m_spClient), CVec3Dfp32(0.0f, 0.0f, 8.0f));
	TPtr<CWObject_Client> spPlain = new CWObject_Client;
	EXPECT_EQ(C::GetEyeOffset(spPlain, m_spClient), CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

TEST(CharCameraShake, TheEnvelopeFadesInOverAFifthAndOutOverSevenTenths)
{
	// 20 ticks = 1 s; times are ticks x 0.05 at fraction 0.
	const struct
	{
		int m_Ticks;
		fp32 m_Envelope;
	} lCases[] = {{0, 0.0f}, {2, 0.5f}, {4, 1.0f}, {6, 1.0f}, {10, 0.5f / 0.7f}, {17, 0.15f / 0.7f}, {20, 0.0f}};
	for (const auto& c : lCases)
		EXPECT_NEAR(C::Camera_ShakeEnvelope(fp32(c.m_Ticks) * 0.05f, 1.0f), c.m_Envelope, 1e-5f) << c.m_Ticks;
	EXPECT_EQ(C::Camera_ShakeEnvelope(0.3f, 0.0f), 1.0f);
}

TEST_F(CharAnimClient, AShakeStopsAtTheWallAndEndsWithItsDuration)
{
	m_pCD->m_ShakeDuration = 20;
	m_pCD->m_ShakeStart = 100;
	m_pCD->m_ShakeSpeed = 50.0f;
	m_pCD->m_ShakeMagnitude = 100.0f;
	m_pCD->m_GameTick = 106; // envelope 1
	CMat4Dfp32 Start;
	Start.Unit();
	Start.k[3][0] = 10.0f;

	CMat4Dfp32 Free = Start;
	m_spClient->m_HitFraction = -1.0f;
	C::Camera_ShakeItBaby(m_spClient, Free, m_pCD, 0.0f);
	const CVec3Dfp32 dFree = Free.GetRow(3) - Start.GetRow(3);
	ASSERT_GT(dFree.Length(), 0.01f);

	CMat4Dfp32 Walled = Start;
	m_spClient->m_HitFraction = 0.25f;
	C::Camera_ShakeItBaby(m_spClient, Walled, m_pCD, 0.0f);
	const CVec3Dfp32 dWall = Walled.GetRow(3) - Start.GetRow(3);
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(dWall.k[i], dFree.k[i] * 0.25f, 1e-4f);
	// The rows turn the same in both.
	EXPECT_EQ(Walled.GetRow(0), Free.GetRow(0));

	// After 20 ticks nothing is added.
	m_pCD->m_GameTick = 121;
	CMat4Dfp32 Late = Start;
	C::Camera_ShakeItBaby(m_spClient, Late, m_pCD, 0.0f);
	EXPECT_EQ(Late.GetRow(3), Start.GetRow(3));
	EXPECT_EQ(Late.GetRow(0), Start.GetRow(0));
}

// What an animation-state request refuses: no client data, no record, no skeleton;
// without a skeleton the record still names the copy's instance and object.
TEST_F(CharAnimClient, AnAnimStateNeedsClientDataARecordAndASkeleton)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	CXR_AnimStateRec State;
	TPtr<CWObject_Client> spPlain = new CWObject_Client;
	EXPECT_FALSE(C::OnGetAnimState(spPlain, m_spClient, Pos, 0.0f, &State, nullptr, 0));
	EXPECT_FALSE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.0f, nullptr, nullptr, 0));
	m_spCopy->m_iModel[0] = 0;
	EXPECT_FALSE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.0f, &State, nullptr, 0));
	EXPECT_EQ(State.m_pSkeletonInst, C::GetSkeletonInstance(m_spCopy.Get()));
	EXPECT_EQ(State.m_iObject, m_spCopy->m_iObject);
	GiveSkeleton();
	EXPECT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.0f, &State, nullptr, 0));
	EXPECT_TRUE(State.m_pSkeleton);
}

// While the head cap flies, the head bone is placed at the cap's position, relative to
// the head node's offset, with no turn.
TEST_F(CharAnimClient, AFlyingHeadCapCarriesTheHeadBone)
{
	GiveSkeleton();
	CXR_Skeleton* pSkel = m_spMapData->GetResource_Model(m_spCopy->m_iModel[0])->GetSkeleton();
	ASSERT_TRUE(pSkel);
	pSkel->m_lNodes[11].m_LocalCenter = CVec3Dfp32(0.0f, 0.0f, 5.0f);
	m_pCD->m_HeadcapActive = 1;
	m_pCD->m_HeadcapPosition = CVec3Dfp32(10.0f, 20.0f, 30.0f);
	CMat4Dfp32 Pos;
	Pos.Unit();
	CXR_AnimStateRec State;
	ASSERT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, Pos, 0.0f, &State, nullptr, 0));
	CXR_SkeletonInstance* pInst = C::GetSkeletonInstance(m_spCopy.Get());
	ASSERT_GT(pInst->m_nBoneTransform, 11);
	const CMat4Dfp32& Head = pInst->m_pBoneTransform[11];
	EXPECT_EQ(Head.GetRow(3), CVec3Dfp32(10.0f, 20.0f, 25.0f));
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_FLOAT_EQ(Head.k[r][c], (r == c) ? 1.0f : 0.0f) << r << c;
	pSkel->m_lNodes[11].m_LocalCenter = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

// While a demo plays, a noclip camera is smoothed: the first frame takes the position
// as it is, later frames move part of the way, and a lower filter rate moves further.
TEST_F(CharAnimClient, ADemoSmoothsTheNoclipCamera)
{
	m_spCopy->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP;
	m_spClient->m_Mode = 2;
	m_spCopy->m_LinkedPos.Unit();
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_EQ(m_pCD->m_DemoPos, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_spCopy->m_LinkedPos.k[3][0] = 80.0f;
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	const fp32 Default = m_pCD->m_DemoPos.k[0];
	EXPECT_GT(Default, 0.0f);
	EXPECT_LT(Default, 80.0f);
	m_pCD->m_DemoPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_spClient->m_spUserReg->AddKeyf("DEMOFILTERMOVE", 16.0f);
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_GT(m_pCD->m_DemoPos.k[0], Default);
	EXPECT_LE(m_pCD->m_DemoPos.k[0], 80.0f);
	// Outside demo playback nothing is filtered.
	m_spClient->m_Mode = 0;
	const CVec3Dfp32 Held = m_pCD->m_DemoPos;
	m_spCopy->m_LinkedPos.k[3][0] = 500.0f;
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_EQ(m_pCD->m_DemoPos, Held);
}

// An item matrix needs a hand of 0 or 1, a body skeleton and the hand's item model.
TEST_F(CharAnimClient, AnItemMatrixIsRefusedWithoutItsHandSkeletonOrModel)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = 7.0f;
	TPtr<CWObject_Client> spPlain = new CWObject_Client;
	EXPECT_FALSE(C::Char_GetItemMatrix(spPlain, m_spClient, 0, M));
	for (int iHand : {-1, 2})
		EXPECT_FALSE(C::Char_GetItemMatrix(m_spCopy, m_spClient, iHand, M)) << iHand;
	m_spCopy->m_iModel[0] = 0;
	EXPECT_FALSE(C::Char_GetItemMatrix(m_spCopy, m_spClient, 0, M));
	GiveSkeleton();
	EXPECT_FALSE(C::Char_GetItemMatrix(m_spCopy, m_spClient, 1, M)); // no item model
	EXPECT_FLOAT_EQ(M.k[3][0], 7.0f);
}

// Items flagged 0x8 show their sub-models 0 to 3 by the model mask: bits 0-3 for the
// first item, bits 4-7 for the second; an item without the flag keeps its values.
TEST_F(CharAnimClient, TheModelMaskShowsTheItemsSubModels)
{
	m_pCD->m_ItemModelMask = uint8(0x5A);
	for (int i = 0; i < 4; i++)
	{
		m_pCD->m_Item0_Model.Edit().SetShowValue(2 + i, 7);
		m_pCD->m_Item1_Model.Edit().SetShowValue(2 + i, 7);
	}
	m_pCD->m_Item0_Flags = uint8(0x8);
	m_pCD->m_Item1_Flags = uint8(0x0);
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	const int32 lItem0[4] = {0, 1, 0, 1};
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_ShowValue[2 + i], lItem0[i]) << i;
		EXPECT_EQ(m_pCD->m_Item1_Model.Get().m_ShowValue[2 + i], 7) << i;
	}
	m_pCD->m_Item1_Flags = uint8(0x8);
	C::Char_EvolveClientEffects(m_spCopy, m_spClient);
	const int32 lItem1[4] = {1, 0, 1, 0};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(m_pCD->m_Item1_Model.Get().m_ShowValue[2 + i], lItem1[i]) << i;
}

// A joint's matrix is its evaluated bone with the joint's rest position, or an attach
// point of the model (the origin when there is no such point), carried by the bone.
// A joint the skeleton lacks, a time that is no number or a model without a skeleton
// gives none.
TEST_F(CharAnimClient, AJointsMatrixCarriesItsRestPositionOrAttachPoint)
{
	CMat4Dfp32 M;
	EXPECT_FALSE(C::Char_GetJointMatrix(m_spCopy, m_spClient, 2, -1, 0.0f, M)); // no skeleton yet
	GiveSkeleton();
	m_spCopy->m_LinkedPos.Unit();
	m_spCopy->m_LinkedPos.SetRow(3, CVec3Dfp32(100.0f, 20.0f, 0.0f));
	m_spCopy->m_LastPos = m_spCopy->m_LinkedPos;
	const struct
	{
		int m_iJoint, m_iAttach;
		bool m_bFound;
		CVec3Dfp32 m_Pos;
	} lCases[] = {
		{2, -1, true, CVec3Dfp32(100.0f, 20.0f, 0.0f)},
		{2, 5, true, CVec3Dfp32(100.0f, 20.0f, 5.0f)},
		{2, 9, true, CVec3Dfp32(100.0f, 20.0f, 0.0f)}, // no attach point 9
		{16, -1, true, CVec3Dfp32(100.0f, 20.0f, 0.0f)},
		{17, -1, false, CVec3Dfp32()},
		{-1, -1, false, CVec3Dfp32()},
	};
	for (const auto& Case : lCases)
	{
		M.Unit();
		const bool bFound = C::Char_GetJointMatrix(m_spCopy, m_spClient, Case.m_iJoint, Case.m_iAttach, 0.0f, M);
		EXPECT_EQ(bFound, Case.m_bFound) << Case.m_iJoint << " " << Case.m_iAttach;
		if (bFound && Case.m_bFound)
		{
			EXPECT_TRUE(M.GetRow(3).AlmostEqual(Case.m_Pos, 1e-3f)) << Case.m_iJoint << " " << M.GetRow(3).GetString().Str();
		}
	}
	EXPECT_FALSE(C::Char_GetJointMatrix(m_spCopy, m_spClient, 2, -1, std::nanf(""), M));
}

// The hand's item sits on the holder's joint at the attach point it names, turned by
// its attach angles.
TEST_F(CharAnimClient, AnItemSitsOnItsJointsAttachPoint)
{
	GiveSkeleton();
	m_spCopy->m_LinkedPos.Unit();
	m_spCopy->m_LinkedPos.SetRow(3, CVec3Dfp32(100.0f, 20.0f, 0.0f));
	m_spCopy->m_LastPos = m_spCopy->m_LinkedPos;
	const int iItem = m_liModels["ExtraPlain"];
	ASSERT_GT(iItem, 0);
	m_pCD->m_Item1_Model.Edit().SetMainModel(iItem, 3, 2, CVec3Dfp32(0.0f, 0.0f, 0.25f));
	CMat4Dfp32 M;
	ASSERT_TRUE(C::Char_GetItemMatrix(m_spCopy, m_spClient, 1, M));
	EXPECT_TRUE(M.GetRow(3).AlmostEqual(CVec3Dfp32(100.0f, 20.0f, 3.0f), 1e-3f)) << M.GetRow(3).GetString().Str();
	// A quarter turn about z: the item's forward axis lies along the holder's y.
	EXPECT_NEAR(std::fabs(M.GetRow(0).k[1]), 1.0f, 1e-5f);
	EXPECT_NEAR(M.GetRow(0).k[0], 0.0f, 1e-5f);
	EXPECT_NEAR(M.GetRow(2).k[2], 1.0f, 1e-5f);
}

// A character whose forward axis points straight up is still drawn upright: its bones
// come out finite with the vertical as their z axis.
TEST_F(CharAnimClient, AForwardAxisStraightUpStillGivesAnUprightBody)
{
	GiveSkeleton();
	CMat4Dfp32 Up;
	Up.Unit();
	Up.SetRow(0, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	Up.SetRow(2, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	Up.SetRow(3, CVec3Dfp32(5.0f, 6.0f, 7.0f));
	m_spCopy->m_LinkedPos = m_spCopy->m_LastPos = Up;
	m_pCD->m_bAnimCacheValid = 0;
	CXR_AnimStateRec State;
	ASSERT_TRUE(C::OnGetAnimState(m_spCopy, m_spClient, Up, 1.0f, &State, nullptr, 0));
	CXR_SkeletonInstance* pInst = C::GetSkeletonInstance(m_spCopy.Get());
	ASSERT_TRUE(pInst && pInst->m_nBoneTransform > 0);
	const CMat4Dfp32& B = pInst->m_pBoneTransform[0];
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_TRUE(std::isfinite(B.k[r][c])) << r << c;
	EXPECT_TRUE(B.GetRow(2).AlmostEqual(CVec3Dfp32(0.0f, 0.0f, 1.0f), 1e-5f)) << B.GetRow(2).GetString().Str();
	EXPECT_NEAR(B.GetRow(0).Length(), 1.0f, 1e-5f);
}
