// The character checker: checkees that come alive and die, the end messages at
// MAXALIVE, the retreat of the lowest-ranked survivor once, RETREATNUM against
// MAXALIVE, WAITSPAWN, and counts that do not fit the checker's byte.
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_AI/AICore.h"
#include "WObj_Interface_AI.h"
#include "WObj_Sys/WObj_LevelScripts.h"

using namespace NSysTest;
// The tests play the checker against checkees whose life, rank and AI they set directly. Checkees
// creates the named objects, then Checker adds the keys that refer to them, spawns the checker and
// calls OnSpawnWorld. After that each OnRefresh is one look at who is alive, so a test changes
// m_bAlive and refreshes again to let the death be noticed. What the checker sends arrives either
// in a checkee's own m_lMsgs or in the list shared by the recorders.
typedef CWObject_MsgRecorder R;

// A checkee: alive while m_bAlive, with an AI when m_spAI is set; records the AI
// messages it receives.
class CWObject_TestCheckee : public CWObject_Interface_AI
{
	MRTC_DECLARE_WOBJECT;

public:
	bool m_bAlive = true;
	int m_Rank = 0;
	spCAI_Core m_spAI;
	std::vector<std::pair<int, int>> m_lMsgs;
	std::string m_ImpulseText;
	bool AI_IsAlive() override { return m_bAlive; }
	int AI_GetRank() override { return m_Rank; }
	CAI_Core* AI_GetAI() override { return m_spAI; }
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == OBJMSG_AI_IMPULSE || _Msg.m_Msg == OBJMSG_AI_SETACTIONPARAM)
		{
			m_lMsgs.emplace_back(_Msg.m_Msg, _Msg.m_Param0);
			// The text is copied into a std::string, so a test can still read it after the message
			// is gone.
			if (_Msg.m_Msg == OBJMSG_AI_IMPULSE && _Msg.m_pData)
				m_ImpulseText = static_cast<const char*>(_Msg.m_pData);
			return 1;
		}
		return CWObject_Interface_AI::OnMessage(_Msg);
	}
};
// This makes the class known to the object system by name; Checkees creates it as "TestCheckee",
// without the CWObject_ prefix.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestCheckee, CWObject_Interface_AI);

namespace
{
class CharacterChecker : public CSystemWorld
{
public:
	std::vector<CWObject_TestCheckee*> m_lpCheckees;
	void SetUp() override
	{
		CSystemWorld::SetUp();
		R::ms_lReceived.clear();
		// Message keys such as "0x110;Done;1" are aimed at this recorder by name, and their last
		// field arrives as m_Param0. That number tells a test which key a message came from.
		Recorder(S(), "Done", CVec3Dfp32(0, 0, 0));
	}
	// Checkees named C1..Cn.
	void Checkees(int _n)
	{
		for (int i = 1; i <= _n; i++)
		{
			const int iObj = S()->Object_Create_3("TestCheckee", NServerTest::At(0, 0, 0));
			S()->Object_SetName(iObj, S()->TranslateTargetName(CStr("C%d", i)).Str());
			// Names count from 1 but this list from 0, so m_lpCheckees[3] is C4.
			m_lpCheckees.push_back(As<CWObject_TestCheckee>(iObj));
		}
	}
	// The CHECKEE keys are added after the caller's, leaving the caller's own key order as given.
	// _nCheckees may exceed the checkees created, in which case a key names nothing.
	CWObject_CharacterChecker* Checker(CKeyList _lKeys, int _nCheckees)
	{
		for (int i = 1; i <= _nCheckees; i++)
			_lKeys.emplace_back("CHECKEE" + std::to_string(i), "C" + std::to_string(i));
		CWObject_CharacterChecker* p = As<CWObject_CharacterChecker>(Spawn("CharacterChecker", _lKeys));
		if (p)
			p->OnSpawnWorld();
		return p;
	}
	// This counts impulses from whatever key they came, so a retreat-start message would be
	// counted too.
	size_t EndMessages() { return R::Of(OBJMSG_IMPULSE).size(); }
};
} // namespace

TEST_F(CharacterChecker, EndMessagesFireWhenTheSecondOfFourDies)
{
	Checkees(4);
	CWObject_CharacterChecker* p = Checker({{"MAXALIVE", "2"}, {"MESSAGE0", "0x110;Done;1"}}, 4);
	ASSERT_TRUE(p);
	// The index is saved now because the checker removes itself in the refresh that fires the end
	// messages, after which p must not be used.
	const int iChecker = p->m_iObject;
	p->OnRefresh();
	EXPECT_EQ(p->m_liAlive.Len(), 4);
	EXPECT_EQ(p->m_liWaiting.Len(), 0);
	m_lpCheckees[0]->m_bAlive = false;
	p->OnRefresh();
	EXPECT_EQ(p->m_liAlive.Len(), 3);
	EXPECT_EQ(EndMessages(), 0u);
	m_lpCheckees[3]->m_bAlive = false;
	p->OnRefresh();
	EXPECT_EQ(EndMessages(), 1u);
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE)[0].m_Param0, 1);
	EXPECT_FALSE(Obj(iChecker)); // removed itself
}

// Keys take effect in order. RETREATNUM is raised to a MAXALIVE read before it, so 3 then 1 gives
// 3, while 1 then 3 leaves the retreat number at 1. With no keys the values are 0 and -1.
TEST_F(CharacterChecker, RetreatNumberAgainstMaximumAlive)
{
	struct
	{
		CKeyList m_Keys;
		int m_Max, m_Retreat;
	} lCases[] = {
		{{{"RETREATNUM", "1"}, {"MAXALIVE", "3"}}, 3, 1},
		{{{"MAXALIVE", "3"}, {"RETREATNUM", "1"}}, 3, 3},
		{{{"MAXALIVE", "2"}, {"RETREATNUM", "5"}}, 2, 5},
		{{}, 0, -1},
		{{{"MAXALIVE", "200"}}, 127, -1},  // would wrap negative in the byte
		{{{"MAXALIVE", "-4"}}, 0, -1},
	};
	for (const auto& Case : lCases)
	{
		CWObject_CharacterChecker* p = As<CWObject_CharacterChecker>(Spawn("CharacterChecker", Case.m_Keys));
		ASSERT_TRUE(p);
		EXPECT_EQ(p->m_MaxAlive, Case.m_Max);
		EXPECT_EQ(p->m_RetreatNum, Case.m_Retreat);
	}
	int nWarnings = 0;
	for (const auto& Line : m_Con.m_lLines)
		nWarnings += Line.find("is outside 0..127, clamped.") != std::string::npos;
	// The two out-of-range cases, 200 and -4, give one warning each.
	EXPECT_EQ(nWarnings, 2);
}

// Clamped to 127, the limit is met by the single living checkee and the first refresh ends it.
// Wrapped to a signed byte, 200 would be -56, a limit that no count of survivors could reach.
TEST_F(CharacterChecker, MaximumAliveOfTwoHundredStillEnds)
{
	Checkees(1);
	CWObject_CharacterChecker* p = Checker({{"MAXALIVE", "200"}, {"MESSAGE", "0x110;Done;2"}}, 1);
	ASSERT_TRUE(p);
	p->OnRefresh();
	EXPECT_EQ(EndMessages(), 1u);
}

TEST_F(CharacterChecker, TheLowestRankedSurvivorRetreatsOnce)
{
	Checkees(3);
	for (int i = 0; i < 3; i++)
	{
		m_lpCheckees[size_t(i)]->m_spAI = new CAI_Core;
		// The ranks become 5, 4 and 3. Once C1 dies, two are left, which meets RETREATNUM, and C3
		// with rank 3 is chosen over C2 with 4.
		m_lpCheckees[size_t(i)]->m_Rank = 5 - i; // C3 has the lowest rank
	}
	CWObject_CharacterChecker* p = Checker({{"RETREATNUM", "2"}, {"RETREATPOS", "Hideout"},
		{"ONENDRETREATMSG0", "0x110;Done;7"}, {"ONENDRETREATMSG1", "0x110;Done;8"}, {"ONSTARTRETREATMSG", "0x110;Done;9"}}, 3);
	ASSERT_TRUE(p);
	p->OnRefresh();
	EXPECT_FALSE(p->m_bRetreated);
	m_lpCheckees[0]->m_bAlive = false;
	p->OnRefresh();
	EXPECT_TRUE(p->m_bRetreated);
	// The order matters in this comparison: the impulse comes first, then two action parameters,
	// as many as there are ONENDRETREATMSG keys.
	const std::vector<std::pair<int, int>> lExpected = {{OBJMSG_AI_IMPULSE, 121}, {OBJMSG_AI_SETACTIONPARAM, 5},
		{OBJMSG_AI_SETACTIONPARAM, 5}};
	EXPECT_EQ(m_lpCheckees[2]->m_lMsgs, lExpected);
	EXPECT_EQ(m_lpCheckees[2]->m_ImpulseText, "Hideout");
	EXPECT_TRUE(m_lpCheckees[1]->m_lMsgs.empty());
	ASSERT_EQ(R::Of(OBJMSG_IMPULSE).size(), 1u); // the retreat-start message
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE)[0].m_Param0, 9);
	// Once only.
	m_lpCheckees[1]->m_bAlive = false;
	// One survivor is still within RETREATNUM, so m_bRetreated is what the unchanged message count
	// depends on.
	p->OnRefresh();
	EXPECT_EQ(m_lpCheckees[2]->m_lMsgs.size(), 3u);
}

TEST_F(CharacterChecker, WaitSpawnHoldsItUntilAnImpulse)
{
	CWObject_CharacterChecker* p = Checker({{"WAITSPAWN", "1"}, {"MESSAGE", "0x110;Done;3"}}, 1); // C1 names nothing
	ASSERT_TRUE(p);
	// No checkee is alive, so the limit of 0 is already met and WAITSPAWN alone holds the end
	// message back. OBJMSG_SPAWN releases it, and the next refresh sends it.
	p->OnRefresh();
	EXPECT_EQ(EndMessages(), 0u);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_SPAWN)), 1);
	p->OnRefresh();
	EXPECT_EQ(EndMessages(), 1u);
}

TEST_F(CharacterChecker, ItemsDropOnlyForDeathsThatLeaveAtMostTheMaximum)
{
	// The world's "pickup_large" is a recorder, so what the checker sends it is seen.
	CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
	pTemplates->AddKey("pickup_large", "");
	pTemplates->FindChild("pickup_large")->AddKey("CLASSNAME", "MsgRecorder");
	S()->Registry_Refresh();
	Checkees(4);
	// Each checkee gets its own x, 100 to 400, so the pickup's position shows whose death dropped
	// it: x = 400 is C4, and z = 8 + 16 = 24.
	for (int i = 0; i < 4; i++)
		S()->Object_SetPosition(m_lpCheckees[size_t(i)]->m_iObject, CVec3Dfp32(100.0f * fp32(i + 1), 50.0f, 8.0f));
	CWObject_CharacterChecker* p = Checker({{"MAXALIVE", "2"}, {"DROPITEM", "Item"}, {"ONPICKUP0", "0x110;Done;4"},
		{"ONPICKUP1", "0x110;Done;5"}, {"MESSAGE0", "0x110;Done;1"}}, 4);
	ASSERT_TRUE(p);
	ASSERT_TRUE(p->m_spDropItem);
	p->OnRefresh();
	const int nObjects = S()->Object_GetNumObjects();
	// Empty slots and objects without a template name are passed over, and the name is compared
	// without regard to case.
	auto Pickups = [&]() {
		std::vector<int> l;
		for (int i = 1; i < nObjects; i++)
			if (CWObject* pObj = S()->Object_Get(i); pObj && pObj->m_TemplateName.Str() &&
				CStr(pObj->m_TemplateName).CompareNoCase("pickup_large") == 0)
				l.push_back(i);
		return l;
	};

	// The first death leaves three of the four: nothing drops.
	m_lpCheckees[0]->m_bAlive = false;
	p->OnRefresh();
	EXPECT_TRUE(Pickups().empty());
	EXPECT_TRUE(R::Of(OBJMSG_ITEM_SETRPGOBJECT).empty());

	// The second leaves two: one pickup 16 units above the dead, given the item and one
	// message per pickup message.
	m_lpCheckees[3]->m_bAlive = false;
	p->OnRefresh();
	const std::vector<int> liPickups = Pickups();
	ASSERT_EQ(liPickups.size(), 1u);
	const int iPickup = liPickups[0];
	EXPECT_EQ(S()->Object_GetPosition(iPickup), CVec3Dfp32(400.0f, 50.0f, 24.0f));
	const auto lSet = R::Of(OBJMSG_ITEM_SETRPGOBJECT);
	ASSERT_EQ(lSet.size(), 1u);
	EXPECT_EQ(lSet[0].m_iObj, iPickup);
	EXPECT_EQ(lSet[0].m_Param1, 1);
	const auto lAdd = R::Of(OBJMSG_ITEM_ADDPICKUPMSG);
	ASSERT_EQ(lAdd.size(), 2u);
	for (const auto& Add : lAdd)
		EXPECT_EQ(Add.m_iObj, iPickup);
	// The ONPICKUP messages were handed to the pickup and not sent to "Done", so the one impulse
	// here is MESSAGE0, fired in the same refresh as the drop.
	EXPECT_EQ(EndMessages(), 1u);
}
