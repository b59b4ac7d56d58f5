// The character's animation and skill rows: a played animation (0x1031) as the anim
// graph's overlay, with a teleport to where its root starts; the animation handle of
// 0x102B played by the item in the hand slot; a skill bought by name (0x102E); and the
// vulnerable point of a body with a skeleton.
#include "CharClientTestSupport.h"
#include "CharMsgTestSupport.h"

#include "WDataRes_Anim.h"
#include "Wrpg/WRPGItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using NCharMsgTest::CharMsgWorld;

namespace
{
TPtr<CXR_Anim_Keyframe> RootFrame(fp32 _Time, const CVec3Dfp32& _Move, const CQuatfp32& _Rot)
{
	TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
	spFrame->m_DataKey.m_Time = _Time;
	spFrame->m_lRotKeys.SetLen(1);
	spFrame->m_lRotKeys[0].m_Rot = _Rot;
	spFrame->m_lMoveKeys.SetLen(1);
	spFrame->m_lMoveKeys[0].m_Move = _Move;
	return spFrame;
}

CQuatfp32 Unit()
{
	CQuatfp32 q;
	q.Unit();
	return q;
}

// A sequence of 1 s whose root stands at (_Move, _Rot) all through.
TPtr<CXR_Anim_Sequence> StandingAt(const CVec3Dfp32& _Move, const CQuatfp32& _Rot)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_TimeFormat = 1;
	spSeq->AddFrame(RootFrame(0.0f, _Move, _Rot));
	spSeq->AddFrame(RootFrame(1.0f, _Move, _Rot));
	spSeq->Initialize();
	return spSeq;
}

class CharMsgAnim : public CharMsgWorld
{
public:
	int m_iSet = 0;
	void SetUp() override
	{
		CharMsgWorld::SetUp();
		// The set "Clips": 0 stands at the origin, 1 starts 10 ahead, 2 starts turned a
		// quarter turn about the vertical, 3 starts at no number, 4 starts 10 to the side, 5 starts at a turn of no number.
		m_iSet = m_spMapData->GetResourceIndex_Anim("Clips");
		ASSERT_GT(m_iSet, 0);
		CQuatfp32 Quarter;
		Quarter.Create(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.25f);
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		spSet->AddSequence(StandingAt(CVec3Dfp32(0.0f, 0.0f, 0.0f), Unit()));
		spSet->AddSequence(StandingAt(CVec3Dfp32(10.0f, 0.0f, 0.0f), Unit()));
		spSet->AddSequence(StandingAt(CVec3Dfp32(0.0f, 0.0f, 0.0f), Quarter));
		spSet->AddSequence(StandingAt(CVec3Dfp32(std::nanf(""), 0.0f, 0.0f), Unit()));
		spSet->AddSequence(StandingAt(CVec3Dfp32(0.0f, 10.0f, 0.0f), Unit()));
		CQuatfp32 Broken = Unit();
		Broken.k[0] = std::nanf("");
		spSet->AddSequence(StandingAt(CVec3Dfp32(0.0f, 0.0f, 0.0f), Broken));
		TPtr<CWRes_Anim> spRc = new CWRes_Anim;
		spRc->m_iClass = WRESOURCE_CLASS_ANIM;
		spRc->m_spAnim = spSet;
		m_spMapData->m_lspResources[m_iSet] = spCWResource(spRc.Get());
	}
	// The character at (100, 50, 0), its x axis along world x or, turned, along world y.
	void Place(bool _bTurned)
	{
		CMat4Dfp32 M;
		M.Unit();
		if (_bTurned)
		{
			M.k[0][0] = 0.0f;
			M.k[0][1] = 1.0f;
			M.k[1][0] = -1.0f;
			M.k[1][1] = 0.0f;
		}
		M.SetRow(3, CVec3Dfp32(100.0f, 50.0f, 0.0f));
		m_pChar->m_LinkedPos = M;
		m_pChar->m_Pos = M;
	}
};
} // namespace

TEST_F(CharMsgAnim, APlayedAnimationIsTheOverlayAndStartsWhereItsRootStarts)
{
	m_pCD->m_GameTick = 40;
	m_pCD->m_GameTime = CFixedTime(2.0f); // scaled time 2 s at the default time scale
	struct
	{
		const char* m_pText;
		bool m_bTurned;
		bool m_bOverlay;
		int m_iSeq;
		int m_nTeleports;
		CVec3Dfp32 m_Pos;
	} lCases[] = {
		{"Clips:0", false, true, 0, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)},
		{"Clips:1", false, true, 1, 1, CVec3Dfp32(110.0f, 50.0f, 0.0f)},
		{"Clips:1", true, true, 1, 1, CVec3Dfp32(100.0f, 60.0f, 0.0f)}, // ahead is along the character's x
		{"Clips:2", false, true, 2, 1, CVec3Dfp32(100.0f, 50.0f, 0.0f)},
		{"Clips:3", false, true, 3, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)}, // a broken start: no teleport
		{"Clips:4", false, true, 4, 1, CVec3Dfp32(100.0f, 60.0f, 0.0f)},
		{"Clips:5", false, true, 5, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)},
		{"Clips:7", false, true, 7, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)},  // no such sequence: no teleport
		{"Clips", false, true, 0, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)},    // no number: sequence 0
		{"Missing:1", false, false, 0, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)}, // no resource: nothing
		{"", false, false, 0, 0, CVec3Dfp32(100.0f, 50.0f, 0.0f)},
	};
	for (const auto& Case : lCases)
	{
		Place(Case.m_bTurned);
		m_pCD->m_AnimGraph.ClearOverlayAnim();
		const int nBefore = CountMsg(0x38, m_pChar->m_iObject);
		EXPECT_EQ(SendText(0x1031, Case.m_pText), 1) << Case.m_pText;
		EXPECT_EQ(CountMsg(0x38, m_pChar->m_iObject) - nBefore, Case.m_nTeleports) << Case.m_pText;
		const CVec3Dfp32 Pos = m_pChar->m_LinkedPos.GetRow(3);
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Pos.k[k], Case.m_Pos.k[k], 1e-3f) << Case.m_pText << " " << k;
		const CWAGI::COverlayAnim& O = m_pCD->m_AnimGraph.m_OverlayAnim;
		if (Case.m_bOverlay)
		{
			EXPECT_EQ(O.m_iAnimContainerResource, m_iSet) << Case.m_pText;
			EXPECT_EQ(O.m_iAnimSeq, Case.m_iSeq) << Case.m_pText;
			EXPECT_EQ(O.m_StartTime.GetTime(), 2.0f) << Case.m_pText;
		}
		else
			EXPECT_FALSE(m_pCD->m_AnimGraph.IsOverlayAnimActive()) << Case.m_pText;
	}
	// The turned start: the character keeps its place, its x axis a quarter turn off.
	Place(false);
	SendText(0x1031, "Clips:2");
	EXPECT_NEAR(m_pChar->m_LinkedPos.GetRow(0).k[0], 0.0f, 1e-4f);
	EXPECT_NEAR(std::abs(m_pChar->m_LinkedPos.GetRow(0).k[1]), 1.0f, 1e-4f);
	// The overlay holds a sequence number up to 32767; one past it is no sequence.
	for (const auto& c : std::vector<std::pair<const char*, int>>{{"Clips:32767", 32767}, {"Clips:32768", -1},
			 {"Clips:70000", -1}, {"Clips:-1", -1}})
	{
		SendText(0x1031, c.first);
		EXPECT_EQ(m_pCD->m_AnimGraph.m_OverlayAnim.m_iAnimSeq, c.second) << c.first;
		EXPECT_EQ(m_pCD->m_AnimGraph.IsOverlayAnimActive(), c.second != -1) << c.first;
	}
}

TEST_F(CharMsgAnim, TheAnimationHandleIsPlayedByTheItemInTheHandSlot)
{
	CRPG_Object_Item* pSword = m_pRPG->AddItem("sword");
	ASSERT_NE(pSword, nullptr);
	m_pRPG->Equip(0, pSword, m_pChar->m_iObject);
	const CAutoVar_AttachModel& R = pSword->m_AttachModel;
	// The game-mode stand-in answers 0x88 with the name's length + 100.
	struct
	{
		int m_iSlot;
		int m_Handle; // of the sword's second entry after the message, -1 when untouched
	} lCases[] = {{1, -1}, {5, -1}, {-1, -1}, {0, 105}};
	for (const auto& Case : lCases)
	{
		NCharTest::GameMessages().clear();
		EXPECT_EQ(SendText(0x102B, "Swing", Case.m_iSlot), 1) << Case.m_iSlot;
		EXPECT_EQ(GameCount(0x88), 1) << Case.m_iSlot;
		EXPECT_EQ(R.m_liEntryHandle[1], Case.m_Handle) << Case.m_iSlot;
	}
	EXPECT_EQ(R.m_iCurrentEntry, 1);
	EXPECT_EQ(R.m_lEntryStartTime[1], m_spServer->GetGameTime());
	// The character hears that its item models changed.
	EXPECT_GE(CountMsg(0x1043, m_pChar->m_iObject), 1);
}

TEST_F(CharMsgAnim, ASkillIsBoughtByItsName)
{
	struct
	{
		const char* m_pName;
		const char* m_pLine;
		int m_LevelAfter; // of SKILL_COMBO1 (slot 3)
	} lCases[] = {
		{"SKILL_COMBO1", "Bougth skill: SKILL_COMBO1 New level: 1", 1},
		{"skill_combo1", "Cannot buy more of this skill.", 1}, // an attack has two levels
		{"SKILL_NOSUCH", "FATAL ERROR: CRPG_Object_Char::BuySkill(), bad skill!", 1},
	};
	for (const auto& Case : lCases)
	{
		mint Answer = 0;
		const std::vector<std::string> lLines = ConsoleOf([&] { Answer = SendText(0x102E, Case.m_pName); });
		EXPECT_EQ(Answer, mint(-1)) << Case.m_pName;
		EXPECT_NE(std::find(lLines.begin(), lLines.end(), Case.m_pLine), lLines.end()) << Case.m_pName;
		EXPECT_EQ(m_pRPG->GetSkillLevel(3), Case.m_LevelAfter) << Case.m_pName;
	}
	// Without an RPG character the answer is the same and nothing is bought.
	m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(nullptr);
	m_pChar->m_spRPGObject = nullptr;
	EXPECT_EQ(SendText(0x102E, "SKILL_COMBO2"), mint(-1));
}

// Attach point 5 of the body's skeleton is its vulnerable point; a body without one
// falls back to three quarters of the physics height.
TEST_F(CharMsgAnim, TheVulnerablePointIsTheSkeletonsAttachPoint)
{
	Place(false);
	m_pCD->m_PhysHeight = 28;
	CVec3Dfp32 Pos;
	m_pChar->AI_GetVulnerablePos(Pos);
	EXPECT_EQ(Pos.k[2], 21.0f);
	ASSERT_TRUE(UseSkeletonBody());
	m_pChar->AI_GetVulnerablePos(Pos);
	EXPECT_EQ(Pos.k[0], 100.0f);
	EXPECT_EQ(Pos.k[1], 50.0f);
	EXPECT_EQ(Pos.k[2], 5.0f);
	// The message form answers the same.
	CVec3Dfp32 Out(0.0f, 0.0f, 0.0f);
	EXPECT_EQ(Send(0x6608, 0, 0, -1, &Out, int(sizeof(Out))), 1);
	EXPECT_EQ(Out.k[2], 5.0f);
}
