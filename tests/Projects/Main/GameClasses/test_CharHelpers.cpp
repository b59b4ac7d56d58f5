// The character's small helpers: console lines with quoted texts, the cheat switch,
// points of interest, orders, the debug dump, the fixed-point springs, angles of
// directions, matrix interpolation and the line-against-box test.
#include "CharTestSupport.h"

#include "Misc/MConsole.h"
#include "LogCapture.h"
#include "Wrpg/RPGModelTestSupport.h"
#include "WClass.h"
#include "XRAnimState.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Console commands that record what reaches them: "note" its text argument, "note2"
// both of its texts, "boom" only that it ran, "fail" throws.
class CRecordClient : public CConsoleClient
{
public:
	// What note and note2 received, one entry for each command that ran. An entry too many shows
	// that a text was split into commands.
	std::vector<std::string> m_lNotes;
	int m_nBooms = 0;
	void Register(CParser& _Parser) override
	{
		// The angle brackets give the argument types the parser checks; note2 takes two texts
		// separated by a comma.
		_Parser.RegCommand("note<str_expr>", &CRecordClient::Note, eCallType_Args, 0);
		_Parser.RegCommand("note2<str_expr>,<str_expr>", &CRecordClient::Note2, eCallType_Args, 0);
		_Parser.RegCommand("boom", &CRecordClient::Boom, eCallType_Args, 0);
		_Parser.RegCommand("fail", &CRecordClient::Fail, eCallType_Args, 0);
	}
	void Note(const CScriptArgs& _Args, NumStrValue&) { m_lNotes.push_back(_Args.GetStr(0).Str()); }
	void Note2(const CScriptArgs& _Args, NumStrValue&)
	{
		// The bar joins both texts into one entry, so a single comparison also shows a text that
		// slipped into the wrong argument.
		m_lNotes.push_back(std::string(_Args.GetStr(0).Str()) + "|" + _Args.GetStr(1).Str());
	}
	void Boom(const CScriptArgs&, NumStrValue&) { m_nBooms++; }
	// Throws from inside a command, to check that the character's console calls turn the exception
	// into false.
	void Fail(const CScriptArgs&, NumStrValue&) { ThrowError("Fail", "The command failed."); }
};

// Gives each test a console of its own with the recording client on it. The client is added in
// SetUp and removed in TearDown, before m_Env and its console go away.
class CharConsole : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	TPtr<CRecordClient> m_spClient;
	void SetUp() override
	{
		m_spClient = new CRecordClient;
		m_Env.m_spCon->AddSubSystem(m_spClient);
	}
	void TearDown() override { m_Env.m_spCon->RemoveSubSystem(m_spClient); }
};

class CharHelpers : public NCharTest::CharWorld
{
};

// An object that answers the animation-state query with a skeleton instance of its
// own.
class CWObject_CentreTestBody : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	// Empty means that the object does not answer the query, which the centre test uses for its
	// last case.
	TPtr<CXR_SkeletonInstance> m_spInst;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		// The asker passes a record through m_pData and reads the skeleton from it. A return of 1
		// says that it was filled; in the other cases the message goes on to the base class.
		if (_Msg.m_Msg == OBJSYSMSG_GETANIMSTATE && _Msg.m_pData && m_spInst)
		{
			static_cast<CXR_AnimStateRec*>(_Msg.m_pData)->m_pSkeletonInst = m_spInst;
			return 1;
		}
		return CWObject::OnMessage(_Msg);
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CentreTestBody, CWObject);
} // namespace

// Sends each text through the console by both ways, as a quoted part of a line and as an argument
// of Char_ConExecuteCommand. It must arrive as text, and no "boom" inside it may run.
TEST_F(CharConsole, QuotedTextsAreShownNeverRun)
{
	// Longer than the 255 characters that are kept, so the cut is tested too.
	const std::string Long(300, 'x');
	struct CCase
	{
		std::string m_Text, m_Shown;
	};
	// Quotes, backslashes and braces arrive unchanged; a line feed, a carriage return and a tab
	// each become one space. The literal with \xA7 is split because a hex escape takes in all hex
	// digits that follow, and "cf80" begins with some.
	const CCase lCases[] = {
		{"hello", "hello"},
		{"", ""},
		{"a\"b", "a\"b"},
		{"back\\slash\\", "back\\slash\\"},
		{"x\"; boom; \"", "x\"; boom; \""},
		{"\"); boom(); note(\"", "\"); boom(); note(\""},
		{"} boom; {", "} boom; {"},
		{"two\nlines\r\tand a tab", "two lines  and a tab"},
		{"\\\"; boom; //", "\\\"; boom; //"},
		{"\xA7" "cf80coloured", "\xA7" "cf80coloured"},
		{Long, Long.substr(0, 255)},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Text);
		m_spClient->m_lNotes.clear();
		// Only the text goes through the quoting. Char_QuoteConsoleText adds the surrounding
		// quotes itself, so none are written here.
		const CStr Line = CStr("note ") + CWObject_Character::Char_QuoteConsoleText(CStr(c.m_Text.c_str()));
		EXPECT_TRUE(CWObject_Character::Char_ConExecute(Line));
		ASSERT_EQ(m_spClient->m_lNotes.size(), 1u);
		EXPECT_EQ(m_spClient->m_lNotes[0], c.m_Shown);
		// The counter is not reset between rows, so a single boom would fail this row and those
		// after it.
		EXPECT_EQ(m_spClient->m_nBooms, 0);

		// The same through the command form, twice as two arguments.
		m_spClient->m_lNotes.clear();
		// The same text twice, so that a bad ending of the first argument would also spoil the
		// second.
		const CStr lArgs[2] = {CStr(c.m_Text.c_str()), CStr(c.m_Text.c_str())};
		EXPECT_TRUE(CWObject_Character::Char_ConExecuteCommand("note2", lArgs, 2));
		ASSERT_EQ(m_spClient->m_lNotes.size(), 1u);
		EXPECT_EQ(m_spClient->m_lNotes[0], c.m_Shown + "|" + c.m_Shown);
		EXPECT_EQ(m_spClient->m_nBooms, 0);
	}
}

// The result tells whether the whole line ran: a command that throws, an unknown one and an empty
// line give false.
TEST_F(CharConsole, RunReportsWhetherTheLineRan)
{
	EXPECT_TRUE(CWObject_Character::Char_ConExecute(CStr("boom")));
	EXPECT_EQ(m_spClient->m_nBooms, 1);
	EXPECT_FALSE(CWObject_Character::Char_ConExecute(CStr("fail")));
	EXPECT_FALSE(CWObject_Character::Char_ConExecute(CStr("no_such_command_here 1")));
	EXPECT_FALSE(CWObject_Character::Char_ConExecute(CStr()));
	// Only a plain name is taken as the command of the command form.
	const CStr Arg("x");
	// A name with a semicolon or brackets is refused before anything runs. The count of 2 further
	// down comes from the two valid calls alone.
	EXPECT_FALSE(CWObject_Character::Char_ConExecuteCommand("boom; boom", nullptr, 0));
	EXPECT_FALSE(CWObject_Character::Char_ConExecuteCommand("note(\"a\");boom", &Arg, 1));
	EXPECT_FALSE(CWObject_Character::Char_ConExecuteCommand(nullptr, &Arg, 1));
	EXPECT_TRUE(CWObject_Character::Char_ConExecuteCommand("boom", nullptr, 0));
	EXPECT_EQ(m_spClient->m_nBooms, 2);
	EXPECT_FALSE(CWObject_Character::Char_ConExecuteCommand("fail", nullptr, 0));

	// Without a console nothing runs.
	NTestSupport::CPutAside NoConsole("SYSTEM.CONSOLE");
	// While NoConsole is in scope the lookup of the console finds nothing. The call must return
	// false, and the counter stays at 2.
	EXPECT_FALSE(CWObject_Character::Char_ConExecute(CStr("boom")));
	EXPECT_EQ(m_spClient->m_nBooms, 2);
}

// Cheats need a server and a CHEATS key that is not zero. No server, a missing key and a key of 0
// all give 0.
TEST_F(CharHelpers, CheatsAreOffUnlessTheServerRegistrySaysSo)
{
	EXPECT_EQ(CWObject_Character::Char_CheatsEnabled(nullptr), 0);
	EXPECT_EQ(CWObject_Character::Char_CheatsEnabled(Server()), 0);
	Server()->Registry_GetServer()->AddKeyi("CHEATS", 1);
	EXPECT_EQ(CWObject_Character::Char_CheatsEnabled(Server()), 1);
	Server()->Registry_GetServer()->SetKeyi("CHEATS", 0);
	EXPECT_EQ(CWObject_Character::Char_CheatsEnabled(Server()), 0);
}

// A point counts when it lies far enough in front of the character and, for a player, near enough.
// The rows place points on both sides of each limit.
TEST_F(CharHelpers, PointsOfInterest)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	ASSERT_NE(pCD, nullptr);
	pCD->m_PhysHeight = 10; // the eye is at z = 20
	struct CCase
	{
		// Below zero for an AI character. Only a player's index brings in the distance limit,
		// which lies between the 300 and the 400 of the rows.
		int m_iPlayer;
		CVec3Dfp32 m_Forward, m_Point;
		bool m_bValid;
	};
	const CVec3Dfp32 X(1, 0, 0), Up(0, 0, 1), Diag(1, 0, 1);
	// The forward component is taken from the unit direction from the eye. From (0, 0, 20) to (5,
	// 0, 120) it is 5 / 100.1 = 0.05, too little; to (20, 0, 120) it is 20 / 102 = 0.196, enough.
	const CCase lCases[] = {
		{-1, X, CVec3Dfp32(100, 0, 20), true},
		{-1, X, CVec3Dfp32(-100, 0, 20), false},  // behind
		{-1, X, CVec3Dfp32(0, 100, 20), false},   // beside
		{-1, X, CVec3Dfp32(0, 0, 120), false},    // straight above the head
		{-1, X, CVec3Dfp32(5, 0, 120), false},    // above, forward component 0.05
		{-1, X, CVec3Dfp32(20, 0, 120), true},    // above, forward component 0.196
		{-1, X, CVec3Dfp32(20, 0, 40), true},     // steep but below 0.9 high
		{0, X, CVec3Dfp32(300, 0, 20), true},
		{0, X, CVec3Dfp32(400, 0, 20), false},    // a player ignores far points
		{-1, X, CVec3Dfp32(400, 0, 20), true},    // an AI character does not
		{-1, Up, CVec3Dfp32(100, 0, 20), false},  // forward axis without a horizontal part
		{-1, Up * -1.0f, CVec3Dfp32(0, 0, 120), false},
		{-1, Diag, CVec3Dfp32(100, 0, 20), true}, // the height of the forward axis is ignored
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(::testing::Message() << c.m_Point.k[0] << "," << c.m_Point.k[2] << " player " << c.m_iPlayer);
		pCD->m_iPlayer = int16(c.m_iPlayer);
		// Resets the position to the origin as well, which puts the eye at (0, 0, 20) for the
		// checks below. Row 0 is the forward axis.
		pChar->m_LinkedPos.Unit();
		pChar->m_LinkedPos.SetRow(0, c.m_Forward);
		CVec3Dfp32 Dir;
		fp32 Dist = -1.0f;
		EXPECT_EQ(CWObject_Character::IsValidPointOfInterest(pChar, c.m_Point, Dir, Dist), c.m_bValid);
		const CVec3Dfp32 d = c.m_Point - CVec3Dfp32(0, 0, 20);
		// Distance and direction are checked for refused points too: they are filled in whatever
		// the answer is.
		EXPECT_NEAR(Dist, d.Length(), 1e-3);
		EXPECT_NEAR(Dir.k[0], d.k[0] / d.Length(), 1e-5);
		EXPECT_NEAR(Dir.k[2], d.k[2] / d.Length(), 1e-5);
	}
	CVec3Dfp32 Dir;
	fp32 Dist;
	EXPECT_FALSE(CWObject_Character::IsValidPointOfInterest(nullptr, CVec3Dfp32(1, 0, 0), Dir, Dist));
}

// The centre takes x and y from the middle of the box. Its z is the bottom plus (0.5 + factor)
// times the height plus 5.
TEST_F(CharHelpers, CentreFromThePhysicsBox)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	// The box is 56 high from z = 4. Factor 0 gives 4 + 28 + 5 = 37, factor 0.5 gives 4 + 56 + 5 =
	// 65 and factor -0.5 gives 4 + 0 + 5 = 9.
	pChar->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-10, 20, 4), CVec3Dfp32(10, 40, 60));
	struct CCase
	{
		bool m_bWorld, m_bSkeleton;
		fp32 m_f;
		fp32 m_z;
	};
	const CCase lCases[] = {
		{false, false, 0.0f, 4 + 28 + 5},
		{false, false, 0.5f, 4 + 56 + 5},
		{true, false, -0.5f, 4 + 0 + 5},
		{false, true, 0.5f, 4 + 56 + 5}, // no world: no skeleton road, the factor stays
		{true, true, 0.5f, 4 + 28 + 5},  // the model has no skeleton: the factor becomes 0
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(::testing::Message() << c.m_bWorld << c.m_bSkeleton << " " << c.m_f);
		// Preset to values that no row expects, so a component left unwritten fails the test.
		CVec3Dfp32 Out(-1, -1, -1);
		CVec3Dfp32& r = CWObject_Character::GetCharacterCenter(Out, pChar, c.m_bWorld ? Server() : nullptr,
			c.m_bSkeleton, c.m_f, 0);
		// The returned reference is the caller's own vector, so the call can be used inside an
		// expression.
		EXPECT_EQ(&r, &Out);
		EXPECT_FLOAT_EQ(Out.k[0], 0.0f);
		EXPECT_FLOAT_EQ(Out.k[1], 30.0f);
		EXPECT_FLOAT_EQ(Out.k[2], c.m_z);
	}
}

TEST_F(CharHelpers, CentreFromTheAnimatedSkeleton)
{
	auto* pBody = dynamic_cast<CWObject_CentreTestBody*>(NewObject("CentreTestBody"));
	ASSERT_NE(pBody, nullptr);
	// The fallback for this box is 0 + 20 + 5 = 25, well apart from the joint's z of 3, so the
	// result shows which way was taken.
	pBody->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-10, -10, 0), CVec3Dfp32(10, 10, 40));
	const int iModel = m_spMapData->GetResourceIndex_Model("CentreBody");
	auto* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(m_spMapData->m_lspResources[iModel].Get());
	ASSERT_NE(pRc, nullptr);
	TPtr<CSkeletonModel> spModel = new CSkeletonModel;
	spModel->m_spSkeleton = new CXR_Skeleton;
	// The joint must exist in two places, in the model's skeleton and in the animated instance.
	// Both hold two here, so 1 is the last valid index.
	spModel->m_spSkeleton->m_lNodes.SetLen(2);
	spModel->m_spSkeleton->m_lNodes[1].m_LocalCenter = CVec3Dfp32(1, 2, 3);
	pRc->m_spModel = spModel.Get();
	pBody->m_iModel[0] = iModel;
	// The joint's centre (1, 2, 3), moved by the instance, becomes (2, 2, 3).
	pBody->m_spInst = NRPGModelTest::InstanceOfBones(2); // joint 1 moved by (1, 0, 0)

	CVec3Dfp32 Out;
	CWObject_Character::GetCharacterCenter(Out, pBody, Server(), true, 0.5f, 1);
	EXPECT_FLOAT_EQ(Out.k[0], 2.0f);
	EXPECT_FLOAT_EQ(Out.k[1], 2.0f);
	EXPECT_FLOAT_EQ(Out.k[2], 3.0f);
	// A joint the skeleton or the instance lacks falls back to the box, factor 0.
	for (int iJoint : {2, -1, 100})
	{
		// 2 is the first index past the end, -1 lies below the range and 100 far above it. The
		// given factor of 0.5 is dropped: keeping it would give 45 instead of 25.
		CWObject_Character::GetCharacterCenter(Out, pBody, Server(), true, 0.5f, iJoint);
		EXPECT_FLOAT_EQ(Out.k[2], 25.0f) << iJoint;
	}
	// Without an answer to the query, the same.
	pBody->m_spInst = nullptr;
	CWObject_Character::GetCharacterCenter(Out, pBody, Server(), true, 0.5f, 1);
	EXPECT_FLOAT_EQ(Out.k[0], 0.0f);
	EXPECT_FLOAT_EQ(Out.k[2], 25.0f);
}

// Order n sets bit n - 1 in the mask of each follower that is a character, on top of the bits
// already there. Order 0 clears the mask.
TEST_F(CharHelpers, OrdersToFollowers)
{
	CWObject_Character* pLeader = NewChar();
	CWObject_Character* pA = NewChar();
	CWObject_Character* pB = NewChar();
	CWObject* pOther = NewObject();
	ASSERT_TRUE(pLeader && pA && pB);
	// Characters are known by their object flag.
	pA->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	pB->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	pA->m_OrderMask = 0x11;
	pB->m_OrderMask = 0;
	pLeader->m_liFollowers.Add(pA->m_iObject);
	pLeader->m_liFollowers.Add(pB->m_iObject);
	// An object that is not a character and an index without an object stand in the list as well;
	// GiveOrder must pass over both.
	pLeader->m_liFollowers.Add(pOther ? pOther->m_iObject : 0);
	pLeader->m_liFollowers.Add(9999);
	pLeader->GiveOrder(3);
	// Order 3 is bit 0x4, and 0x11 | 0x4 = 0x15.
	EXPECT_EQ(pA->m_OrderMask, 0x15u);
	EXPECT_EQ(pB->m_OrderMask, 0x4u);
	pLeader->GiveOrder(1);
	EXPECT_EQ(pB->m_OrderMask, 0x5u);
	// The mask has 32 bits, so 32 is the last order with a bit of its own. Shifting a 32-bit value
	// by 32 is undefined in C++, so the number must be checked before the shift.
	pLeader->GiveOrder(33); // no such bit
	EXPECT_EQ(pB->m_OrderMask, 0x5u);
	pLeader->GiveOrder(0);
	EXPECT_EQ(pA->m_OrderMask, 0u);
	EXPECT_EQ(pB->m_OrderMask, 0u);
	// The leader is not among its own followers, so its mask stays untouched.
	EXPECT_EQ(pLeader->m_OrderMask, 0u);
}

TEST_F(CharHelpers, ServerWindowUpdateGoesToTheGameMode)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	CWObject_Character::GetClientData(pChar)->m_iPlayer = 2;
	// Drops whatever creating the character may have sent, so that exactly one message can be
	// expected.
	NCharTest::GameMessages().clear();
	pChar->Char_UpdateServerWindow();
	ASSERT_EQ(NCharTest::GameMessages().size(), 1u);
	const CWObject_Message& Msg = NCharTest::GameMessages()[0];
	EXPECT_EQ(Msg.m_Msg, 0x80);
	// The first parameter is the player's index from the client data, which is why a character
	// without that data has nothing to send.
	EXPECT_EQ(Msg.m_Param0, 2);
	EXPECT_EQ(Msg.m_Param1, 0);

	// Without client data nothing is sent.
	CWObject_Character* pBare = dynamic_cast<CWObject_Character*>(NewObject("Character"));
	ASSERT_NE(pBare, nullptr);
	pBare->m_lspClientObj[0] = nullptr; // creation made it; a character may lose it
	NCharTest::GameMessages().clear();
	pBare->Char_UpdateServerWindow();
	EXPECT_TRUE(NCharTest::GameMessages().empty());
}

TEST_F(CharHelpers, DebugDump)
{
	CWObject_Character* pChar = NewChar();
	ASSERT_NE(pChar, nullptr);
	CWObject_Character::GetClientData(pChar)->m_iPlayer = 3;
	pChar->SetPhysType(5);
	const std::string Dump = pChar->GetDump(nullptr).Str();
	// The qualified call skips the override and yields the base class's text. The character's dump
	// must be that text with its own two fields added at the end.
	const std::string Base = pChar->CWObject_Player::GetDump(nullptr).Str();
	EXPECT_EQ(Dump, Base + ", Player 3, PhysType 5");
}

TEST(CharNumeric, SpringStepsInFixedPoint)
{
	// Steps worked by hand: P, V, T in 1/512 (or 1/2048); V += trunc((-kV - (P - T) k^2 / 4) / 256);
	// p = (P + (V >> 8)) / scale.
	struct CCase
	{
		fp32 m_p, m_v, m_t, m_k;
		int m_Scale;
		fp32 m_pOut, m_vOut;
	};
	// First row: T = 512 and k = 4, so V gains 512 x 16 / 4 / 256 = 8, and 8 >> 8 is 0: the
	// position does not move yet. Third row: V = 512 and k = 2, so V becomes 512 - 4 = 508, and
	// 508 >> 8 moves P by 1. In the fourth, -508 >> 8 is -2.
	const CCase lCases[] = {
		{0.0f, 0.0f, 1.0f, 4.0f, 512, 0.0f, 8.0f / 512},
		{0.0f, 8.0f / 512, 1.0f, 4.0f, 512, 0.0f, 15.0f / 512},
		{0.0f, 1.0f, 0.0f, 2.0f, 512, 1.0f / 512, 508.0f / 512},
		{0.0f, -1.0f, 0.0f, 2.0f, 512, -2.0f / 512, -508.0f / 512}, // the shift rounds down
		{0.5f, 0.0f, 0.5f, 3.0f, 512, 0.5f, 0.0f},                  // at rest on the target
		{0.0f, 1.0f, 0.0f, 2.0f, 2048, 7.0f / 2048, 2032.0f / 2048},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(::testing::Message() << c.m_p << " " << c.m_v << " " << c.m_t << " " << c.m_k);
		fp32 p = c.m_p, v = c.m_v;
		CWObject_Character::Char_SpringStep(p, v, c.m_t, c.m_k, c.m_Scale);
		EXPECT_FLOAT_EQ(p, c.m_pOut);
		EXPECT_FLOAT_EQ(v, c.m_vOut);
	}

	// Values far out of range or not numbers stay finite and never overflow.
	for (fp32 Bad : {1e30f, -1e30f, std::nanf("")})
	{
		fp32 p = Bad, v = Bad;
		// The target has the opposite sign, which makes the distance to it larger than the bad
		// value itself.
		CWObject_Character::Char_SpringStep(p, v, -Bad, 1000.0f, 512);
		EXPECT_TRUE(std::isfinite(p)) << Bad;
		EXPECT_TRUE(std::isfinite(v)) << Bad;
	}

	// The vector forms step each component with 512.
	CVec3Dfp32 p3(0, 0, 0.5f), v3(1, -1, 0);
	// Three different cases in one step: the x and y components repeat the rows with speeds 1 and
	// -1, and z rests on its target.
	CWObject_Character::Char_SpringStep(p3, v3, CVec3Dfp32(0, 0, 0.5f), 2.0f);
	EXPECT_FLOAT_EQ(p3.k[0], 1.0f / 512);
	EXPECT_FLOAT_EQ(p3.k[1], -2.0f / 512);
	EXPECT_FLOAT_EQ(p3.k[2], 0.5f);
	EXPECT_FLOAT_EQ(v3.k[1], -508.0f / 512);
	CVec2Dfp32 p2(0, 0), v2(0, 0);
	CWObject_Character::Char_SpringStep(p2, v2, CVec2Dfp32(1, 0), 4.0f);
	EXPECT_FLOAT_EQ(v2.k[0], 8.0f / 512);

	// The quaternion form: 2048, then renormalised.
	CQuatfp32 q(0, 0, 0, 1), qv(1, 0, 0, 0);
	CWObject_Character::Char_SpringStep(q, qv, CQuatfp32(0, 0, 0, 1), 2.0f);
	// Before renormalising the step gives (7/2048, 0, 0, 1), as in the row with scale 2048, so
	// both components are divided by this length.
	const fp32 x = 7.0f / 2048, Len = std::sqrt(x * x + 1.0f);
	EXPECT_FLOAT_EQ(q.k[0], x / Len);
	EXPECT_FLOAT_EQ(q.k[3], 1.0f / Len);
	EXPECT_FLOAT_EQ(qv.k[0], 2032.0f / 2048);
	// A step that ends at zero length leaves the value as it was.
	CQuatfp32 z(0, 0, 0, 0), zv(0, 0, 0, 0);
	// The fourth speed becomes 2048 x 16 / 4 / 256 = 32, but 32 >> 8 is 0, so the value stays all
	// zero. Dividing by that length would give not-a-number.
	CWObject_Character::Char_SpringStep(z, zv, CQuatfp32(0, 0, 0, 1), 4.0f);
	EXPECT_EQ(z.k[0], 0.0f);
	EXPECT_EQ(z.k[3], 0.0f);
	// The speed is kept even though the value could not be renormalised, so later steps can still
	// move it.
	EXPECT_FLOAT_EQ(zv.k[3], 32.0f / 2048);
	EXPECT_FALSE(std::isnan(z.k[3]));
}

TEST(CharNumeric, AnglesOfTheAxisDirections)
{
	struct CCase
	{
		CVec3Dfp32 m_Dir, m_Angles;
	};
	// Angles are in whole turns. The third one runs from 1 along +x down through 0.75 at +y to
	// 0.25 at -y, so +x gives 1 and not 0. Straight up and down give 0.25 and -0.25 in the second.
	const CCase lCases[] = {
		{CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 0, 1)},      {CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 0.75f)},
		{CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 0, 0.5f)},  {CVec3Dfp32(0, -1, 0), CVec3Dfp32(0, 0, 0.25f)},
		{CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0.25f, 1)},  {CVec3Dfp32(0, 0, -1), CVec3Dfp32(0, -0.25f, 1)},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(::testing::Message() << c.m_Dir.k[0] << "," << c.m_Dir.k[1] << "," << c.m_Dir.k[2]);
		const CVec3Dfp32 a = CWObject_Character::Char_GetAnglesFromDir(c.m_Dir);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(a.k[i], c.m_Angles.k[i], 1e-6);
		CMat4Dfp32 m;
		m.Unit();
		// Only row 0 is replaced, so the matrix is not a proper rotation for most directions. The
		// angles must match those of the plain direction all the same.
		m.SetRow(0, c.m_Dir);
		const CVec3Dfp32 b = CWObject_Character::Char_GetAnglesFromMatrix(m);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(b.k[i], c.m_Angles.k[i], 1e-6);
	}
}

TEST(CharNumeric, MatrixInterpolation)
{
	CMat4Dfp32 a, b, r;
	a.Unit();
	a.SetRow(3, CVec3Dfp32(0, 0, 0));
	b.Unit();
	b.SetRow(3, CVec3Dfp32(10, -20, 30));
	b.k[3][3] = 5.0f; // not a unit fourth column; the result has one
	// A quarter of the way from the origin to (10, -20, 30) is (2.5, -5, 7.5).
	CWObject_Character::Char_InterpolateMatrix(a, b, 0.25f, r);
	EXPECT_FLOAT_EQ(r.k[3][0], 2.5f);
	EXPECT_FLOAT_EQ(r.k[3][1], -5.0f);
	EXPECT_FLOAT_EQ(r.k[3][2], 7.5f);
	EXPECT_FLOAT_EQ(r.k[3][3], 1.0f);
	// Both inputs have no rotation, so the result must have none either, and the first three rows
	// must end in 0.
	for (int i = 0; i < 3; i++)
	{
		EXPECT_FLOAT_EQ(r.k[i][3], 0.0f);
		EXPECT_NEAR(r.k[i][i], 1.0f, 1e-6);
	}
}

// The line is a segment: a box beyond its end or behind its start is a miss. The fraction is
// measured along the segment's length, so 0.5 is halfway.
TEST(CharLineTest, IntersectBox)
{
	const CBox3Dfp32 Box(CVec3Dfp32(-10, -10, 0), CVec3Dfp32(10, 10, 50));
	struct CCase
	{
		const char* m_pName;
		CVec3Dfp32 m_From, m_To;
		bool m_bHit;
		fp32 m_Fraction;
		CVec3Dfp32 m_Hit;
	};
	// The first row enters at x = -10, 20 units into a line of 60. "down onto the top" meets z =
	// 50 after 30 of 60. A line without length hits with fraction 0 when its point is inside or on
	// a face, and a coordinate that is not a number is a miss.
	const CCase lCases[] = {
		{"through", CVec3Dfp32(-30, 0, 25), CVec3Dfp32(30, 0, 25), true, 20.0f / 60, CVec3Dfp32(-10, 0, 25)},
		{"from the other side", CVec3Dfp32(30, 0, 25), CVec3Dfp32(-30, 0, 25), true, 20.0f / 60, CVec3Dfp32(10, 0, 25)},
		{"beside", CVec3Dfp32(-30, 20, 25), CVec3Dfp32(30, 20, 25), false, 0, CVec3Dfp32()},
		{"ends before", CVec3Dfp32(-30, 0, 25), CVec3Dfp32(-15, 0, 25), false, 0, CVec3Dfp32()},
		{"behind the start", CVec3Dfp32(30, 0, 25), CVec3Dfp32(60, 0, 25), false, 0, CVec3Dfp32()},
		{"starting inside", CVec3Dfp32(0, 0, 25), CVec3Dfp32(0, 0, 100), true, 25.0f / 75, CVec3Dfp32(0, 0, 0)},
		{"diagonal", CVec3Dfp32(-20, -20, 25), CVec3Dfp32(20, 20, 25), true, 0.25f, CVec3Dfp32(-10, -10, 25)},
		{"down onto the top", CVec3Dfp32(5, 5, 80), CVec3Dfp32(5, 5, 20), true, 0.5f, CVec3Dfp32(5, 5, 50)},
		{"zero direction on an axis, outside", CVec3Dfp32(-30, 0, 60), CVec3Dfp32(30, 0, 60), false, 0, CVec3Dfp32()},
		{"point inside", CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 2, 3), true, 0.0f, CVec3Dfp32(1, 2, 3)},
		{"point on a face", CVec3Dfp32(10, 0, 3), CVec3Dfp32(10, 0, 3), true, 0.0f, CVec3Dfp32(10, 0, 3)},
		{"point outside", CVec3Dfp32(11, 0, 3), CVec3Dfp32(11, 0, 3), false, 0, CVec3Dfp32()},
		{"not a number", CVec3Dfp32(std::nanf(""), 0, 3), CVec3Dfp32(1, 0, 3), false, 0, CVec3Dfp32()},
		{"not a number, no length", CVec3Dfp32(0, std::nanf(""), 3), CVec3Dfp32(0, std::nanf(""), 3), false, 0, CVec3Dfp32()},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CVec3Dfp32 Hit(-1, -1, -1);
		fp32 Fraction = -1.0f;
		const bool bHit = CWObject_Character::IntersectBox(Box, c.m_From, c.m_To, Hit, Fraction);
		EXPECT_EQ(bHit, c.m_bHit);
		// For a miss the hit point and the fraction are not compared, so callers must not read
		// them. If the answers differ, the check above has already failed the row.
		if (!bHit || !c.m_bHit)
			continue;
		EXPECT_NEAR(Fraction, c.m_Fraction, 1e-5);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(Hit.k[i], c.m_Hit.k[i], 1e-4);
	}
}
