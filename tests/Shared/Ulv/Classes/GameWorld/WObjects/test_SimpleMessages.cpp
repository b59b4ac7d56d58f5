// Simple messages: the key texts as parsed (a table), sending to each kind of target
// with the chained and conditional messages, precache requests and their warnings,
// the description, copies of chains, the container, and every truncation of a text.
#include "ServerTestSupport.h"

#include "Misc/MRegistry.h"
#include "WObjects/WObj_SimpleMessage.h"

#include <string>
#include <vector>

// Records every message it gets in ms_lGot; answers m_Answer, and a precache request
// ms_PrecacheAnswer.
class CWObject_SMsgProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	class CGot
	{
	public:
		int m_iObj;
		int32 m_Msg, m_Param0, m_Param1;
		int m_iSender;
		std::string m_Data;
		bool m_bHasData;
		int32 m_DataSize;
		// For a precache request, the message it carries.
		int32 m_InnerMsg, m_InnerParam1;
		int m_iInnerSender;
		std::string m_InnerData;
	};
	static std::vector<CGot> ms_lGot;
	static mint ms_PrecacheAnswer;
	mint m_Answer = 0;

	mint OnMessage(const CWObject_Message& _Msg) override
	{
		CGot Got{m_iObject, _Msg.m_Msg, _Msg.m_Param0, _Msg.m_Param1, _Msg.m_iSender, "", _Msg.m_pData != nullptr,
			_Msg.m_DataSize, 0, 0, 0, ""};
		if (_Msg.m_Msg == OBJSYSMSG_PRECACHEMESSAGE)
		{
			EXPECT_EQ(_Msg.m_DataSize, int32(sizeof(CWObject_Message)));
			const CWObject_Message& Inner = *(const CWObject_Message*)_Msg.m_pData;
			Got.m_InnerMsg = Inner.m_Msg;
			Got.m_InnerParam1 = Inner.m_Param1;
			Got.m_iInnerSender = Inner.m_iSender;
			Got.m_InnerData = Inner.m_pData ? (const char*)Inner.m_pData : "";
			ms_lGot.push_back(Got);
			return ms_PrecacheAnswer;
		}
		if (_Msg.m_pData)
			Got.m_Data = (const char*)_Msg.m_pData;
		ms_lGot.push_back(Got);
		return m_Answer;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SMsgProbe, CWObject);
std::vector<CWObject_SMsgProbe::CGot> CWObject_SMsgProbe::ms_lGot;
mint CWObject_SMsgProbe::ms_PrecacheAnswer = 1;

// The class the precache of player targets falls back to before any player exists.
class CWObject_Character : public CWObject_SMsgProbe
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Character, CWObject_SMsgProbe);

namespace
{
using NServerTest::At;
typedef CWObject_SMsgProbe::CGot CGot;

class SimpleMessages : public NServerTest::ServerWorld
{
public:
	void SetUp() override
	{
		NServerTest::ServerWorld::SetUp();
		CWObject_SMsgProbe::ms_lGot.clear();
		CWObject_SMsgProbe::ms_PrecacheAnswer = 1;
	}
	// A probe at a position, with a name and an answer; its index.
	int P(const char* _pName = nullptr, mint _Answer = 0, fp32 _x = 0.0f, const char* _pClass = "SMsgProbe")
	{
		const int iObj = S()->Object_Create_3(_pClass, At(_x, 0.0f, 0.0f));
		EXPECT_GT(iObj, 0);
		if (_pName)
			S()->Object_SetName(iObj, _pName);
		Probe(iObj)->m_Answer = _Answer;
		return iObj;
	}
	CWObject_SMsgProbe* Probe(int _iObj) { return dynamic_cast<CWObject_SMsgProbe*>(S()->Object_Get(_iObj)); }
	// A player whose object is _iObj; its number.
	int Player(int _iObj)
	{
		const int iPlayer = S()->Player_Create();
		S()->Player_SetObject(iPlayer, _iObj);
		return iPlayer;
	}
	CWO_SimpleMessage Parse(const char* _pText)
	{
		CWO_SimpleMessage Msg;
		Msg.Parse(_pText, S());
		return Msg;
	}
	std::vector<CGot> Send(const char* _pText, int _iOwner, int _iActivator = 0)
	{
		CWObject_SMsgProbe::ms_lGot.clear();
		Parse(_pText).SendMessage(_iOwner, _iActivator, S());
		return CWObject_SMsgProbe::ms_lGot;
	}
	std::vector<CGot> Precache(const char* _pText, int _iOwner)
	{
		CWObject_SMsgProbe::ms_lGot.clear();
		m_Con.m_lLines.clear();
		Parse(_pText).SendPrecache(_iOwner, S());
		return CWObject_SMsgProbe::ms_lGot;
	}
	// "receiver:message" per message received.
	static std::vector<std::string> Who(const std::vector<CGot>& _lGot)
	{
		std::vector<std::string> l;
		for (const CGot& Got : _lGot)
			l.push_back(std::to_string(Got.m_iObj) + ":" + std::to_string(Got.m_Msg));
		return l;
	}
};

typedef std::vector<std::string> CLines;
const std::string Warning = "\xA7" "cf80WARNING: ";
} // namespace

TEST_F(SimpleMessages, TextsParseIntoTheirFields)
{
	const struct
	{
		const char* m_pText;
		int32 m_Msg;
		uint8 m_TargetType;
		const char* m_pTarget;
		int32 m_Param0;
		const char* m_pStr;
		uint8 m_bCondition, m_CondType;
		int32 m_CondValue;
		int m_nLinks; // the message and its chain
	} lCases[] = {
		{"", 0, 0, "", 0, "", 0, 0, 0, 1},
		{"0x1012;;7", 0x1012, 0, "", 7, "", 0, 0, 0, 1},
		{"5;door;1", 5, 255, "DOOR", 1, "", 0, 0, 0, 1},
		{"5;$Player;1", 5, 255, "$Player", 1, "", 0, 0, 0, 1},
		{"5;$this;1;go;0;1", 5, 0, "$this", 1, "go", 1, 0, 1, 2},
		{"5;$this;1;;2;0;6;$game;2", 5, 0, "$this", 1, "", 1, 2, 0, 2},
		{"010;$activator;-3;a b ", 8, 1, "$activator", -3, "a b ", 0, 0, 0, 1},
		{"x;$allplayers;0x", 0, 4, "$allplayers", 0, "", 0, 0, 0, 1},
		{"99999999999;$game;7abc", -1, 2, "$game", 7, "", 0, 0, 0, 1},
		{"1;$player;2;s;0x109;-4;3;$this;0;t;1;2;", 1, 3, "$player", 2, "s", 1, 9, -4, 3},
		{"1;$players;2;;;", 1, 255, "$players", 2, "", 1, 0, 0, 2},
		{"1;lift 2;0;a;b", 1, 255, "LIFT 2", 0, "a", 1, 0, 0, 2},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		const CWO_SimpleMessage Msg = Parse(Case.m_pText);
		EXPECT_EQ(Msg.m_Msg, Case.m_Msg);
		EXPECT_EQ(Msg.m_TargetType, Case.m_TargetType);
		EXPECT_STREQ(Msg.m_Target.Len() ? Msg.m_Target.Str() : "", Case.m_pTarget);
		EXPECT_EQ(Msg.m_Param0, Case.m_Param0);
		EXPECT_STREQ(Msg.m_StrParam.Len() ? Msg.m_StrParam.Str() : "", Case.m_pStr);
		EXPECT_EQ(Msg.m_bCondition, Case.m_bCondition);
		EXPECT_EQ(Msg.m_CondType, Case.m_CondType);
		EXPECT_EQ(Msg.m_CondValue, Case.m_CondValue);
		int nLinks = 0;
		for (const CWO_SimpleMessage* p = &Msg; p; p = p->m_spNext)
			nLinks++;
		EXPECT_EQ(nLinks, Case.m_nLinks);
	}
	// In "a;b" the string parameter is "a" and "b" the condition type (read as 0).
	EXPECT_EQ(Parse("1;lift 2;0;a;b").m_spNext->m_Msg, 0);
	// The chained message of the table's long row, and an empty one at its end.
	const CWO_SimpleMessage Long = Parse("1;$player;2;s;0x109;-4;3;$this;0;t;1;2;");
	EXPECT_EQ(Long.m_spNext->m_Msg, 3);
	EXPECT_EQ(Long.m_spNext->m_TargetType, 0);
	EXPECT_EQ(Long.m_spNext->m_CondType, 1);
	EXPECT_EQ(Long.m_spNext->m_CondValue, 2);
	EXPECT_EQ(Long.m_spNext->m_spNext->m_Msg, 0);

	// Names take the server's current name prefix.
	S()->World_PushNamePrefix("Sub_");
	EXPECT_EQ(std::string(Parse("5;door;1").m_Target.Str()), "Sub_DOOR");
	S()->World_PopNamePrefix();
}

TEST_F(SimpleMessages, DescriptionAndKeywordTargets)
{
	EXPECT_STREQ(Parse("0x1012;;7").GetDesc().Str(), "Msg: 0x1012  Target: $this  Param0: 7  StrParam: ");
	EXPECT_STREQ(Parse("16;Door;-2;open").GetDesc().Str(), "Msg: 0x10  Target: door  Param0: -2  StrParam: open");
	EXPECT_STREQ(Parse("1;$Game;0").GetDesc().Str(), "Msg: 0x1  Target: $game  Param0: 0  StrParam: ");
	const struct
	{
		const char* m_pText;
		bool m_bSpecial;
	} lCases[] = {{"", true}, {"$game", true}, {"$activator", true}, {"$this", true}, {"$player", true},
		{"$allplayers", true}, {"$Player", false}, {"$", false}, {"door", false}, {"$this ", false}};
	for (const auto& Case : lCases)
		EXPECT_EQ(CWO_SimpleMessage::IsSpecialTarget(Case.m_pText), Case.m_bSpecial) << Case.m_pText;
}

TEST_F(SimpleMessages, KeywordTargetsAndTheirParameters)
{
	const int iOwner = P("OWNER");
	const int iGame = P("__GAMECONTROL__");
	EXPECT_TRUE(Send("", iOwner).empty());

	// To the owner, first parameter 7, the activator second, the owner the sender.
	std::vector<CGot> lGot = Send("0x1012;;7", iOwner, 3);
	ASSERT_EQ(lGot.size(), 1u);
	EXPECT_EQ(lGot[0].m_iObj, iOwner);
	EXPECT_EQ(lGot[0].m_Msg, 0x1012);
	EXPECT_EQ(lGot[0].m_Param0, 7);
	EXPECT_EQ(lGot[0].m_Param1, 3);
	EXPECT_EQ(lGot[0].m_iSender, iOwner);
	EXPECT_FALSE(lGot[0].m_bHasData);

	// The string travels whole, to its terminator.
	lGot = Send("0x31;$game;0;Door_Open", iOwner);
	ASSERT_EQ(lGot.size(), 1u);
	EXPECT_EQ(lGot[0].m_iObj, iGame);
	EXPECT_EQ(lGot[0].m_Data, "Door_Open");
	EXPECT_EQ(lGot[0].m_DataSize, 0);

	// An impulse to the activator from owner 12 for activator 30: sender 30, second
	// parameter 12.
	while (P() < 30)
	{
	}
	lGot = Send("0x110;$activator;1", 12, 30);
	ASSERT_EQ(lGot.size(), 1u);
	EXPECT_EQ(lGot[0].m_iObj, 30);
	EXPECT_EQ(lGot[0].m_iSender, 30);
	EXPECT_EQ(lGot[0].m_Param1, 12);

	// No activator known: one console line, nothing sent, nothing chained.
	for (int iActivator : {0, -1})
	{
		m_Con.m_lLines.clear();
		EXPECT_TRUE(Send("5;$activator;0;;1;0;6;$game;0", iOwner, iActivator).empty());
		EXPECT_EQ(m_Con.m_lLines, CLines {"(CWO_SimpleMessage::SendMessage) Activator not known"});
	}
}

TEST_F(SimpleMessages, ChainsRunWhenTheConditionHolds)
{
	const int iOwner = P();
	const int iGame = P("__GAMECONTROL__");
	// 6 goes to the game only when the owner answered 5 with more than 0.
	for (mint Answer : {mint(1), mint(0), mint(-1)})
	{
		Probe(iOwner)->m_Answer = Answer;
		const std::vector<CGot> lGot = Send("5;$this;1;;2;0;6;$game;2", iOwner);
		std::vector<std::string> lWant = {std::to_string(iOwner) + ":5"};
		if (Answer > 0)
			lWant.push_back(std::to_string(iGame) + ":6");
		EXPECT_EQ(Who(lGot), lWant) << Answer;
	}
	// The empty chained message runs after an answer of 1 and sends nothing.
	Probe(iOwner)->m_Answer = 1;
	EXPECT_EQ(Send("5;$this;1;go;0;1", iOwner).size(), 1u);

	// Each comparison against the value 2 (signed), and a type that never holds.
	const struct
	{
		int m_CondType;
		mint m_Answer;
		bool m_bChained;
	} lCases[] = {{0, 2, true}, {0, 3, false}, {1, 3, true}, {1, 2, false}, {2, 3, true}, {2, 2, false},
		{3, -5, true}, {3, 2, false}, {4, 2, false}, {255, 2, false}};
	for (const auto& Case : lCases)
	{
		Probe(iOwner)->m_Answer = Case.m_Answer;
		const std::string Text = "5;;0;;" + std::to_string(Case.m_CondType) + ";2;6;$game;0";
		EXPECT_EQ(Send(Text.c_str(), iOwner).size(), Case.m_bChained ? 2u : 1u) << Text << " " << Case.m_Answer;
	}
	// Three links: the third follows when the second's receiver answers too.
	Probe(iGame)->m_Answer = 7;
	Probe(iOwner)->m_Answer = 1;
	EXPECT_EQ(Who(Send("5;;0;;0;1;6;$game;0;;0;7;8;;0", iOwner)),
		(CLines {std::to_string(iOwner) + ":5", std::to_string(iGame) + ":6", std::to_string(iOwner) + ":8"}));
}

TEST_F(SimpleMessages, PlayersAndNamedTargets)
{
	// Two players at the same distance (player 1's object has the lower index): player
	// 0 receives; a nearer player takes it.
	const int iFreeSel = S()->Selection_PushEmpty();
	S()->Selection_Pop();
	const int iOwner = P(nullptr, 0, 0.0f);
	const int iFar1 = P(nullptr, 1, -10.0f);
	const int iFar0 = P(nullptr, 1, 10.0f);
	Player(iFar0);
	Player(iFar1);
	EXPECT_EQ(Who(Send("9;$player;0;;0;1;6;$this;0", iOwner)), (CLines {std::to_string(iFar0) + ":9",
		std::to_string(iOwner) + ":6"}));
	const int iNear = P(nullptr, 0, -4.0f);
	Player(iNear);
	EXPECT_EQ(Who(Send("9;$player;0", iOwner)), CLines {std::to_string(iNear) + ":9"});
	// An owner that does not exist finds no player.
	EXPECT_TRUE(Send("9;$player;0", 60).empty());

	// Every player in number order, and never a chained message.
	EXPECT_EQ(Who(Send("9;$allplayers;0;;0;0;6;$this;0", iOwner)),
		(CLines {std::to_string(iFar0) + ":9", std::to_string(iFar1) + ":9", std::to_string(iNear) + ":9"}));

	// A name of three objects reaches all three and chains nothing; a name of one
	// chains; a name of none sends nothing.
	const int iCrate0 = P("CRATE", 0), iCrate1 = P("CRATE", 0), iCrate2 = P("CRATE", 0);
	EXPECT_EQ(Who(Send("9;crate;0;;0;0;6;$this;0", iOwner)), (CLines {std::to_string(iCrate0) + ":9",
		std::to_string(iCrate1) + ":9", std::to_string(iCrate2) + ":9"}));
	const int iDoor = P("DOOR", 0);
	EXPECT_EQ(Who(Send("9;door;0;;0;0;6;$this;0", iOwner)), (CLines {std::to_string(iDoor) + ":9",
		std::to_string(iOwner) + ":6"}));
	EXPECT_TRUE(Send("9;nobody;0;;0;0;6;$this;0", iOwner).empty());
	// "$Player" is a name, not the keyword: the object of that name receives, no player.
	const int iNamed = P("$PLAYER");
	EXPECT_EQ(Who(Send("9;$Player;0", iOwner)), CLines {std::to_string(iNamed) + ":9"});
	// Every send leaves the selection stack as it found it.
	EXPECT_EQ(S()->Selection_PushEmpty(), iFreeSel);
	S()->Selection_Pop();
}

TEST_F(SimpleMessages, PrecacheRequestsAndTheirWarnings)
{
	const int iOwner = P("OWNER");
	// The request carries the message with no activator yet.
	std::vector<CGot> lGot = Precache("7;;1;Snd", iOwner);
	ASSERT_EQ(lGot.size(), 1u);
	EXPECT_EQ(lGot[0].m_iObj, iOwner);
	EXPECT_EQ(lGot[0].m_Msg, OBJSYSMSG_PRECACHEMESSAGE);
	EXPECT_EQ(lGot[0].m_Param0, 0);
	EXPECT_EQ(lGot[0].m_iSender, -1);
	EXPECT_EQ(lGot[0].m_InnerMsg, 7);
	EXPECT_EQ(lGot[0].m_InnerParam1, -1);
	EXPECT_EQ(lGot[0].m_iInnerSender, iOwner);
	EXPECT_EQ(lGot[0].m_InnerData, "Snd");
	EXPECT_TRUE(m_Con.m_lLines.empty());
	lGot = Precache("0x110;;1", iOwner);
	ASSERT_EQ(lGot.size(), 1u);
	EXPECT_EQ(lGot[0].m_InnerParam1, iOwner);
	EXPECT_EQ(lGot[0].m_iInnerSender, -1);
	EXPECT_TRUE(Precache("", iOwner).empty());

	// Player targets before any player: no character gives both warnings.
	const std::string Desc = "(" + std::to_string(iOwner) + ", OWNER): Msg: 0x7  Target: $allplayers  Param0: 1  StrParam: ";
	EXPECT_TRUE(Precache("7;$allplayers;1", iOwner).empty());
	EXPECT_EQ(m_Con.m_lLines,
		(CLines {Warning + "Couldn't find a character to send SimpleMessages precache to instead of player",
			Warning + "(GP) SimpleMessage precache failed " + Desc}));
	// The first character takes it.
	const int iChar = P(nullptr, 0, 0.0f, "Character");
	P(nullptr, 0, 0.0f, "Character");
	for (const char* pText : {"7;$allplayers;1", "7;$player;1", "7;$activator;1"})
		EXPECT_EQ(Who(Precache(pText, iOwner)), CLines {std::to_string(iChar) + ":50"}) << pText;
	EXPECT_TRUE(m_Con.m_lLines.empty());
	// Then player 0's object.
	const int iPlayerObj = P();
	Player(iPlayerObj);
	EXPECT_EQ(Who(Precache("7;$allplayers;1", iOwner)), CLines {std::to_string(iPlayerObj) + ":50"});

	// A name of no object: the target warning alone.
	EXPECT_TRUE(Precache("7;nobody;1", iOwner).empty());
	EXPECT_EQ(m_Con.m_lLines, CLines {Warning + "(GP) Could not find target for SimpleMessage precache (" +
									  std::to_string(iOwner) + ", OWNER): Msg: 0x7  Target: nobody  Param0: 1  StrParam: "});
	// A receiver that refuses: every link is precached whatever its condition, and
	// each failure reported after the links chained to it; an empty link ends the walk.
	P("CRATE");
	P("CRATE");
	CWObject_SMsgProbe::ms_PrecacheAnswer = 0;
	lGot = Precache("7;crate;1;;0;5;8;$this;2;;1;1;0;;;;;;9;$this;0", iOwner);
	EXPECT_EQ(lGot.size(), 3u);
	const std::string Head = Warning + "(GP) SimpleMessage precache failed (" + std::to_string(iOwner) + ", OWNER): ";
	EXPECT_EQ(m_Con.m_lLines, (CLines {Head + "Msg: 0x8  Target: $this  Param0: 2  StrParam: ",
								  Head + "Msg: 0x7  Target: crate  Param0: 1  StrParam: "}));
	// An owner that does not exist has no name.
	Precache("7;nobody;1", 61);
	EXPECT_EQ(m_Con.m_lLines, CLines {Warning + "(GP) Could not find target for SimpleMessage precache (61, ): Msg: 0x7  "
												"Target: nobody  Param0: 1  StrParam: "});
}

TEST_F(SimpleMessages, CopiesOwnTheirChains)
{
	const CWO_SimpleMessage Msg = Parse("5;door;1;s;2;3;6;$game;4;;0;0;7;$this;8");
	CWO_SimpleMessage Copy(Msg);
	CWO_SimpleMessage Assigned = Parse("1;$this;0;;0;0;2;$this;0");
	Assigned = Msg;
	for (CWO_SimpleMessage* pCopy : {&Copy, &Assigned})
	{
		const CWO_SimpleMessage* a = &Msg;
		const CWO_SimpleMessage* b = pCopy;
		for (; a && b; a = a->m_spNext, b = b->m_spNext)
		{
			EXPECT_EQ(std::string(a->GetDesc().Str()), b->GetDesc().Str());
			EXPECT_EQ(a->m_TargetType, b->m_TargetType);
			EXPECT_EQ(a->m_CondType, b->m_CondType);
			EXPECT_EQ(a->m_CondValue, b->m_CondValue);
			EXPECT_EQ(a->m_bCondition, b->m_bCondition);
			if (a != &Msg)
			{
				EXPECT_NE(a, b);
			}
		}
		EXPECT_EQ(a, nullptr);
		EXPECT_EQ(b, nullptr);
	}
	// A message without a chain leaves none behind, also where a list moves its
	// elements.
	Assigned = Parse("4;$this;0");
	EXPECT_FALSE(Assigned.m_spNext);
	// A list of messages copies by these rules.
	TList_Vector<CWO_SimpleMessage> lMsgs;
	lMsgs.Add(Msg);
	lMsgs.SetLen(40);
	EXPECT_EQ(lMsgs[0].m_spNext->m_spNext->m_Msg, 7);
	EXPECT_NE(lMsgs[0].m_spNext.Get(), Msg.m_spNext.Get());
	lMsgs.Insert(0, Parse("4;$this;0"));
	lMsgs.Del(0);
	lMsgs.Insert(0, Parse("4;$this;0"));
	EXPECT_FALSE(lMsgs[0].m_spNext);
	EXPECT_EQ(lMsgs[1].m_spNext->m_spNext->m_Msg, 7);
}

TEST_F(SimpleMessages, ALongChainIsWalkedNotNested)
{
	// 100,000 links: parsed, sent, precached, copied and released without nesting.
	std::string Text;
	for (int i = 0; i < 100000; i++)
		Text += "3;$this;0;;0;0;";
	const int iOwner = P();
	CWO_SimpleMessage Msg;
	Msg.Parse(Text.c_str(), S());
	CWObject_SMsgProbe::ms_lGot.clear();
	Msg.SendMessage(iOwner, 0, S());
	EXPECT_EQ(CWObject_SMsgProbe::ms_lGot.size(), 100000u);
	CWObject_SMsgProbe::ms_lGot.clear();
	Msg.SendPrecache(iOwner, S());
	EXPECT_EQ(CWObject_SMsgProbe::ms_lGot.size(), 100000u);
	CWO_SimpleMessage Copy(Msg);
	int nLinks = 0;
	for (const CWO_SimpleMessage* p = &Copy; p; p = p->m_spNext)
		nLinks++;
	EXPECT_EQ(nLinks, 100001);
}

TEST_F(SimpleMessages, ContainerFilesByPrefixAndSendsById)
{
	CWO_SimpleMessageContainer Box;
	Box.Register(2, "MSG_");
	Box.Register(1, "MSG_ON");
	std::string Message;
	EXPECT_EQ(NServerTest::OperationOf([&] { Box.Register(2, "OTHER"); }, &Message), "Register");
	EXPECT_EQ(Message, "ID already defined");
	EXPECT_EQ(NServerTest::OperationOf([&] { Box.Register(-1, "X"); }, &Message), "Register");

	const int iOwner = P();
	auto Key = [&](const char* _pName, const char* _pValue) {
		spCRegistry spKey = new CRegistry_Dynamic;
		spKey->SetThisKey(_pName, _pValue);
		return Box.OnEvalKey(spKey, S());
	};
	// The lowest id whose prefix begins the name takes the key; case counts.
	EXPECT_TRUE(Key("MSG_ONUSE", "11;;0"));
	EXPECT_TRUE(Key("MSG_OFF", "21;;0"));
	EXPECT_TRUE(Key("MSG_ON2", "12;;0"));
	EXPECT_FALSE(Key("msg_on", "99;;0"));
	EXPECT_FALSE(Key("MSG", "99;;0"));
	ASSERT_EQ(Box.m_llMessages.Len(), 3);
	EXPECT_EQ(Box.m_llMessages[1].Len(), 2);

	CWObject_SMsgProbe::ms_lGot.clear();
	Box.SendMessage(1, iOwner, 0, S());
	Box.SendMessage(2, iOwner, 0, S());
	for (int ID : {-1, 0, 3, 1000})
		Box.SendMessage(ID, iOwner, 0, S());
	const std::string o = std::to_string(iOwner) + ":";
	EXPECT_EQ(Who(CWObject_SMsgProbe::ms_lGot), (CLines {o + "11", o + "12", o + "21"}));
	CWObject_SMsgProbe::ms_lGot.clear();
	Box.SendPrecache(iOwner, S());
	EXPECT_EQ(Who(CWObject_SMsgProbe::ms_lGot), (CLines {o + "50", o + "50", o + "50"}));
}

TEST_F(SimpleMessages, EveryTruncationOfATextParsesAndSends)
{
	const int iOwner = P("OWNER", 1);
	P("__GAMECONTROL__", 1);
	P("DOOR", 1);
	Player(P(nullptr, 1, 5.0f));
	const std::string Text = "0x110;door;-2;open;2;0;0x1012;$player;7;;1;3;6;$game;1;x;0;1;5;$allplayers;0;s";
	const int iFreeSel = S()->Selection_PushEmpty();
	S()->Selection_Pop();
	for (size_t n = 0; n <= Text.size(); n++)
	{
		const std::string Cut = Text.substr(0, n);
		CWO_SimpleMessage Msg;
		Msg.Parse(Cut.c_str(), S());
		Msg.SendMessage(iOwner, iOwner, S());
		Msg.SendPrecache(iOwner, S());
		// The message id as far as its digits reach.
		EXPECT_EQ(Msg.m_Msg, n >= 5 ? 0x110 : n == 4 ? 0x11 : n == 3 ? 1 : 0) << Cut;
	}
	EXPECT_EQ(S()->Selection_PushEmpty(), iFreeSel);
	S()->Selection_Pop();
}
