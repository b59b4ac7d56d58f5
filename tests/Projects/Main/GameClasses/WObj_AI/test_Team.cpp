// The team object: its keys, the relations it resolves at spawn, its relation toward
// an object through the object's teams, and passing alarms and messages to members.
#include "AIKnowledgeSupport.h"
#include "WObj_Aux/WObj_Team.h"

using namespace NAITest;

namespace
{
// A character that answers the team's membership question from its team list and
// the hearing question from m_bHears, and records what reaches it.
class CMemberChar : public CTestAIChar
{
public:
	bool m_bHears = false;
	std::vector<std::pair<int, int>> m_lReceived; // (message, param1)
	// The two answers come from the character's own fields, so a test picks who gets a message
	// through m_liTeams and m_bHears alone. What arrives is stored with param 1 and goes no
	// further; other messages fall through to the base character.
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		switch (_Msg.m_Msg)
		{
		case 0x6452:
			return std::find(m_liTeams.begin(), m_liTeams.end(), _Msg.m_Param0) != m_liTeams.end();
		case 0x6453:
			return m_bHears;
		case 0x64A0:
		case 0x7001:
			m_lReceived.emplace_back(_Msg.m_Msg, _Msg.m_Param1);
			return 1;
		default:
			return CTestAIChar::OnMessage(_Msg);
		}
	}
};

class Teams : public AIKnowledgeWorld
{
public:
	// The keys are evaluated in the order given, which matters because the team pairs names and
	// relations by position. OnSpawnWorld is left to the test: the teams that the keys name must
	// exist under their names before it runs.
	CWObject_Team* NewTeamObject(const char* _pName, std::vector<std::pair<std::string, std::string>> _lKeys = {})
	{
		CWObject_Team* p = new CWObject_Team;
		S()->Add(p);
		S()->Object_SetName(p->m_iObject, _pName);
		for (const auto& k : _lKeys)
			p->OnEvalKey(Key(k.first, k.second));
		return p;
	}
	// Every member is placed at the same point, so distance cannot tell them apart. The character
	// is registered with the AI context only after Add, because registration goes by its object
	// index.
	CMemberChar* Member(std::vector<int> _liTeams, bool _bHears)
	{
		CMemberChar* p = new CMemberChar;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		p->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
		p->m_liTeams = _liTeams;
		p->m_bHears = _bHears;
		Context()->RegisterAI(S(), p->m_iObject);
		return p;
	}
	// Param 0 carries the index of the object asked about, and the reply is the relation as a
	// number.
	int RelationOf(CWObject_Team* _pTeam, int _iObject)
	{
		return int(S()->Message_SendToObject(CWObject_Message(0x6454, _iObject), _pTeam->m_iObject));
	}
};
} // namespace

TEST_F(Teams, StartValuesAndNoRefresh)
{
	CWObject_Team* p = NewTeamObject("GUARDS");
	EXPECT_EQ(p->m_InternalRelation, 1);
	EXPECT_EQ(p->m_DefaultRelation, 2);
	EXPECT_EQ(p->m_Communications, 1);
	EXPECT_EQ(p->m_Clearance, 0);
	EXPECT_EQ(p->m_AlarmLevel, 2);
	EXPECT_TRUE(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
}

// Names and relations are two lists, each with its newest entry first, that belong together by
// index. After these keys the names are B, A and the relations 7, 4, so spawning gives A 4
// (hostile) and B 7 (enemy).
TEST_F(Teams, KeysPairNamesWithRelationsInOrder)
{
	CWObject_Team* pA = NewTeamObject("A");
	CWObject_Team* pB = NewTeamObject("B");
	CWObject_Team* p = NewTeamObject("MINE",
		{{"TEAM1", "A"}, {"TEAM2", "B"}, {"RELATION1", "hostile"}, {"RELATION2", "enemy"}, {"CLEARANCE", "7"},
			{"COMMUNICATIONS", "Direct"}, {"DEFAULTRELATION", "unfriendly"}});
	ASSERT_EQ(p->m_lTeamNames.Len(), 2);
	EXPECT_EQ(std::string(p->m_lTeamNames[0].Str()), "B"); // the newest first
	EXPECT_EQ(p->m_lTeamRelations[0], 7);
	EXPECT_EQ(p->m_Clearance, 7);
	EXPECT_EQ(p->m_Communications, 2);
	EXPECT_EQ(p->m_DefaultRelation, 3);
	p->OnSpawnWorld();
	EXPECT_EQ(*p->m_Relations.Get(pA->m_iObject), 4);
	EXPECT_EQ(*p->m_Relations.Get(pB->m_iObject), 7);
	// The team's entry for itself comes from no TEAM key; it equals the starting
	// m_InternalRelation, 1.
	EXPECT_EQ(*p->m_Relations.Get(p->m_iObject), 1);
	EXPECT_EQ(p->m_lTeamNames.Len(), 0);
	EXPECT_EQ(p->m_lTeamRelations.Len(), 0);
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(0x6456), p->m_iObject), 7);
}

// N is found, but "grumpy" is no relation word, so its entry stays at -1, the same value that an
// index never stored, such as 1000, gives. The bad pairs do not disturb the team's own entry.
TEST_F(Teams, UnknownTeamsAndRelationsStoreNothing)
{
	NewTeamObject("A");
	CWObject_Team* pN = NewTeamObject("N");
	CWObject_Team* p = NewTeamObject("MINE",
		{{"TEAM1", "NOSUCH"}, {"RELATION1", "hostile"}, {"TEAM2", "A"}, {"RELATION2", "unknown"}, {"TEAM3", "N"},
			{"RELATION3", "grumpy"}});
	p->OnSpawnWorld();
	EXPECT_EQ(*p->m_Relations.Get(pN->m_iObject), -1);
	EXPECT_EQ(*p->m_Relations.Get(1000), -1);
	EXPECT_EQ(*p->m_Relations.Get(p->m_iObject), 1);
}

TEST_F(Teams, AlarmLevelKey)
{
	// Words match in either case and a plain number is taken as it is. An unknown word does not
	// leave the starting level of 2 in place: "panic" gives -1.
	struct
	{
		const char* m_pValue;
		int m_Level;
	} const lCases[] = {{"default", 2}, {"low", 1}, {"HIGH", 3}, {"normal", 2}, {"panic", -1}, {"3", 3}};
	for (const auto& c : lCases)
		EXPECT_EQ(NewTeamObject("T", {{"ALARMLEVEL", c.m_pValue}})->m_AlarmLevel, c.m_Level) << c.m_pValue;
}

TEST_F(Teams, RelationTowardAnObjectThroughItsTeams)
{
	CWObject_Team* pHostile = NewTeamObject("H");
	CWObject_Team* pNeutral = NewTeamObject("N");
	CWObject_Team* p = NewTeamObject("MINE", {{"TEAM1", "H"}, {"RELATION1", "hostile"}, {"TEAM2", "N"}, {"RELATION2", "neutral"}});
	p->OnSpawnWorld();
	CTestAIChar* pLoner = NewChar();
	CTestAIChar* pMineAndHostile = NewChar();
	pMineAndHostile->m_liTeams = {int(p->m_iObject), int(pHostile->m_iObject)};
	CTestAIChar* pMineAndNeutral = NewChar();
	pMineAndNeutral->m_liTeams = {int(pNeutral->m_iObject), int(p->m_iObject)};
	CTestAIChar* pOnlyUnknown = NewChar();
	pOnlyUnknown->m_liTeams = {0, 999};
	// An object without teams gets the default relation, 2. For one in both MINE and H, the
	// hostile 4 prevails over the team's own 1, while for one in N and MINE the own 1 prevails
	// over neutral. Teams with no stored relation, here 0 and 999, count as no team at all, so the
	// default is given again.
	EXPECT_EQ(RelationOf(p, pLoner->m_iObject), 2);
	EXPECT_EQ(RelationOf(p, pMineAndHostile->m_iObject), 4);
	EXPECT_EQ(RelationOf(p, pMineAndNeutral->m_iObject), 1);
	EXPECT_EQ(RelationOf(p, pOnlyUnknown->m_iObject), 2);
}

TEST_F(Teams, AlarmsCarryTheTeamLevelAndVoiceReachesOnlyThoseWhoHear)
{
	CWObject_Team* p = NewTeamObject("MINE", {{"ALARMLEVEL", "high"}});
	p->OnSpawnWorld();
	const int iTeam = p->m_iObject;
	CMemberChar* pSender = Member({iTeam}, true);
	CMemberChar* pHears = Member({iTeam}, true);
	CMemberChar* pDeaf = Member({iTeam}, false);
	CMemberChar* pStranger = Member({}, true);

	// An alarm whose param 1 is 0 is passed on with the team's level, 3 for "high"; the second,
	// with param 1 set to 1, keeps its own. Communications is still at its starting value 1, the
	// voice route, so the deaf member gets neither. The sender is left out although it would hear.
	S()->Message_SendToObject(CWObject_Message(0x64A0, 5, 0, int16(pSender->m_iObject)), iTeam);
	S()->Message_SendToObject(CWObject_Message(0x64A0, 5, 1, int16(pSender->m_iObject)), iTeam);
	EXPECT_EQ(pHears->m_lReceived, (std::vector<std::pair<int, int>>{{0x64A0, 3}, {0x64A0, 1}}));
	EXPECT_TRUE(pDeaf->m_lReceived.empty());
	EXPECT_TRUE(pStranger->m_lReceived.empty());
	EXPECT_TRUE(pSender->m_lReceived.empty());

	// Directly: every member but the sender.
	p->m_Communications = 2;
	// The message to pass on travels as the data of 0x6455. Its sender is the one left out, since
	// Outer names none. Inner must outlive the send, as Outer only points to it.
	CWObject_Message Inner(0x7001, 0, 42, int16(pSender->m_iObject));
	CWObject_Message Outer(0x6455);
	Outer.m_pData = &Inner;
	Outer.m_DataSize = sizeof(Inner);
	EXPECT_EQ(S()->Message_SendToObject(Outer, iTeam), 1);
	EXPECT_EQ(pDeaf->m_lReceived, (std::vector<std::pair<int, int>>{{0x7001, 42}}));
	// Two alarms from before and this message make three.
	EXPECT_EQ(pHears->m_lReceived.size(), 3u);
	EXPECT_TRUE(pStranger->m_lReceived.empty());
	EXPECT_TRUE(pSender->m_lReceived.empty());

	// A record of the wrong size is refused; "none" passes nothing on.
	Outer.m_DataSize = 4;
	EXPECT_EQ(S()->Message_SendToObject(Outer, iTeam), 0);
	p->m_Communications = 0;
	Outer.m_DataSize = sizeof(Inner);
	S()->Message_SendToObject(Outer, iTeam);
	// The deaf member still has only the 42 from the direct send, so neither the refused record
	// nor the one sent under "none" reached it.
	EXPECT_EQ(pDeaf->m_lReceived.size(), 1u);
}
