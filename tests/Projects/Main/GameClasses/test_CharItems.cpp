// The character's items: the pick-up announcement and comment, the use text of a use
// information (its table, its messages, its capacity and its age), the offered
// pick-up's refusals and the pickup animation's wait, the per-tick mechanics, item use,
// the activation frame's cache, the hands the anim graph asks for, being used, and the
// item rows of the message table.
#include "CharMsgTestSupport.h"

#include "Misc/MConsole.h"
#include "Wrpg/WRPGItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using NCharMsgTest::CharMsgWorld;

namespace
{
typedef CWO_Character_ClientData CCD;
const char* const NONE = "";

// The console's message-window command, recorded as "text|size|time".
class CMessageWindowRecorder : public CConsoleClient
{
public:
	std::vector<std::string> m_lWindows;
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("openmessagewnd<str_expr>,<i_expr>,<i_expr>", &CMessageWindowRecorder::Open, eCallType_Args, 0);
	}
	void Open(const CScriptArgs& _Args, NumStrValue&)
	{
		m_lWindows.push_back(std::string(_Args.GetStr(0).Str()) + "|" + std::to_string(_Args.GetInt(1)) + "|" +
			std::to_string(_Args.GetInt(2)));
	}
};

class CharItems : public CharMsgWorld
{
public:
	TPtr<CMessageWindowRecorder> m_spWindows;
	void SetUp() override
	{
		CharMsgWorld::SetUp();
		std::string Text = NCharAnimGraphTest::Templates();
		const std::string From = "*ITEMID 0x7001";
		Text.replace(Text.find(From), From.size(), "*ITEMID 0x1001");
		SetTemplates(Text +
			"*goldkey { *RPGCLASS \"Item\" *ITEMID 0x1002 }\n"
			"*lever { *RPGCLASS \"Item\" *ITEMID 0x1003 }\n"
			"*scroll { *RPGCLASS \"Item\" *ITEMID 0x1004 *PICKUPMSG \"def\" }\n"
			"*gem { *RPGCLASS \"Item\" *ITEMID 0x1006 *PICKUPMSG \"GEM_TAKEN\" }\n"
			"*ruby { *RPGCLASS \"Item\" *ITEMID 0x1007 *MODEL \"Ruby\" }\n"
			"*apple { *RPGCLASS \"Item\" *ITEMID 0x1005 *FLAGS \"consume\" *NUMITEMS 1 }\n"
			"*fullquiver { *RPGCLASS \"Arrow\" *ITEMID 0x2002 *ITEMTYPE \"ammo\" *NUMITEMS 10 *MAXNUMITEMS 10 }\n"
			"*potion { *RPGCLASS \"Item\" *ITEMID 0x5001 *ITEMTYPE \"potion\" }\n"
			"*testshield { *RPGCLASS \"Item\" *ITEMID 0x4001 *FLAGS \"canblock\" }\n"
			"*mace { *RPGCLASS \"Weapon\" *ITEMID 3 *ITEMTYPE \"mace\" *PICKUPMSG \"MACE\" }\n"
			"*tonic { *RPGCLASS \"Item\" *ITEMID 0x5002 *ITEMTYPE \"potion\" *PICKUPMSG \"TONIC\" }\n"
			"*bell { *RPGCLASS \"Item\" *ITEMID 0x1008 *FLAGS \"autouse\" }\n"
			"*charm { *RPGCLASS \"Item\" *ITEMID 0x100A *FLAGS \"autoactivate\" }\n");
		m_pCD->m_GameTick = 100;
		m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
		m_pRPG->SetStaminaRegenPaused(true);
		m_spWindows = new CMessageWindowRecorder;
		m_Con.m_spCon->AddSubSystem(m_spWindows);
	}
	void TearDown() override
	{
		m_Con.m_spCon->RemoveSubSystem(m_spWindows);
		CharMsgWorld::TearDown();
	}
	int UseInfo(int _Flags, const std::string& _Text, int _iSender = -1, int _Value = 7)
	{
		std::string Data = _Text;
		return int(Send(0x103F, _Flags, _Value, _iSender, Data.data(), int(Data.size())));
	}
	std::string UseText() { return std::string(m_pCD->m_UseInfoText.Get().Str(), size_t(m_pCD->m_UseInfoText.Get().m_Len)); }
	int UseFlags() { return int(m_pCD->m_UseInfoFlags.Get()); }
	bool ConsoleHas(const std::vector<std::string>& _lLines, const std::string& _Part)
	{
		for (const std::string& Line : _lLines)
			if (Line.find(_Part) != std::string::npos)
				return true;
		return false;
	}
	// The offer of a pickup of _Template (the item made for it) from sender 50.
	bool Offer(const char* _pTemplate)
	{
		spCRPG_Object spItem = CRPG_Object::CreateObject(_pTemplate, Server());
		CWObject_Message Msg(0x2001, 0, 0, 50);
		Msg.m_pParam1 = spItem.Get();
		std::string Name = _pTemplate;
		Msg.m_pData = Name.data();
		Msg.m_DataSize = int(Name.size());
		return m_pChar->OnMessage(Msg) != 0;
	}
	// A hostile character 40 units ahead, in sight and range.
	CWObject_Character* Enemy()
	{
		CWObject_Character* pEnemy = Char();
		for (CWObject_Character* p : {m_pChar, pEnemy})
		{
			CCD* pCD = CWObject_Character::GetClientData(p);
			pCD->m_PhysWidth = 12;
			pCD->m_PhysHeight = 28;
			p->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(12.0f, 12.0f, 28.0f),
				OBJECT_FLAGS_CHARACTER, 0, 0);
			CMat4Dfp32 Mat;
			Mat.Unit();
			Mat.SetRow(3, CVec3Dfp32(p == m_pChar ? 0.0f : 40.0f, 0.0f, 0.0f));
			m_spServer->Object_SetPosition_2(p->m_iObject, Mat, false);
		}
		return pEnemy;
	}
	// A graph of one state with the constants given, its weapon-hand constant named W
	// (80) and its off-hand constant S (81).
	void PlayHands(const std::string& _Constants)
	{
		std::string Decl = NCharAnimGraphTest::Declarations();
		const std::string Key = "*STATECONSTANTS { ";
		Decl.insert(Decl.find(Key) + Key.size(), "*W 80 *S 81 ");
		const std::string Text = "*ANIMGRAPH {" + Decl +
			" *STATES S { *S { *DISABLEWARNINGS MISSINGANIMATION *CONSTANTS { " + _Constants +
			" } *ACTIONS { *ACTIONX { *MOVETOKEN { *TARGETSTATE TERMINATE } *CONDITIONSET { *\"ONE = 0\" } } } } } }";
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Parse(Text.c_str(), Text.c_str(), int(Text.size()), CStr());
		spCXRAG spGraph = new CXRAG;
		CXRAG_Compiler Compiler;
		CStr Output;
		const std::string Path = m_Folder.m_Path + "/Hands.xrg";
		NTestSupport::WriteFile(Path, Text);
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
		m_pCD->m_AnimGraph.Refresh(CWAGI_Context(m_pChar, m_spServer, CFixedTime(0.0f), 0.05f));
	}
};
} // namespace

TEST_F(CharItems, PickupAnnouncementAndComment)
{
	std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "scroll", 50, true)); });
	// A pick-up text of "def" names the template in the default message; type 0 is
	// commented with entry 60 and shown for 5.
	EXPECT_EQ(m_spWindows->m_lWindows,
		std::vector<std::string>{"\xA7LPUMSG_DEFAULT\xA7p0\xA7Lscroll\xA7pq|256|5"});
	EXPECT_TRUE(ConsoleHas(lLines, "Dialogue id 60 "));
	// Another text is shown as a message key; without the announce
	// flag nothing is shown; a sword is commented with 64.
	EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "gem", 50, true));
	EXPECT_EQ(m_spWindows->m_lWindows.back(), "\xA7LGEM_TAKEN\xA7|256|5");
	lLines = ConsoleOf([&] { EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "sword", 50, false)); });
	EXPECT_EQ(m_spWindows->m_lWindows.size(), 2u);
	EXPECT_TRUE(ConsoleHas(lLines, "Dialogue id 64 "));
	// In combat there is no comment.
	m_pCD->m_iCurTarget = 77;
	lLines = ConsoleOf([&] { EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "axe", 50, false)); });
	EXPECT_FALSE(ConsoleHas(lLines, "Dialogue id"));
	EXPECT_TRUE(m_pRPG->FindItemByName("axe"));
	// No such template: nothing picked up.
	EXPECT_FALSE(m_pChar->Char_PickupItem(false, false, "nosuchthing", 50, true));
}

TEST_F(CharItems, UseTextTable)
{
	struct CCase
	{
		bool m_bHas;
		int m_Flags;
		const char* m_pK;
		const char* m_pR;
		const char* m_pText;
		int m_FlagsOut;
	};
	const CCase lCases[] = {
		{true, 0x100, "UMSG_PULL", NONE, "\xA7LUMSG_PULL", 0x000},
		{true, 0x000, "\xA7PPROMPT", NONE, "\xA7PPROMPT", 0x000},
		{true, 0x000, NONE, NONE, "\xA7LUMSGH_DEFAULT\xA7p0\xA7Llever\xA7pq", 0x001},
		{true, 0x001, "UMSG_PULL", NONE, "\xA7LUMSG_PULL\xA7p0\xA7Llever\xA7pq", 0x001},
		{true, 0x004, "UMSG_PULL", NONE, "", 0x104},
		{true, 0x020, NONE, NONE, "", 0x021},
		{false, 0x000, "UMSG_PULL", "UMSG_STUCK", "\xA7LUMSG_STUCK", 0x100},
		{false, 0x000, "UMSG_PULL", NONE, "\xA7LUMSGN_DEFAULT\xA7p0\xA7Llever\xA7pq", 0x101},
		{false, 0x000, NONE, "X", "\xA7LX", 0x100},
		{false, 0x020, NONE, NONE, "", 0x121},
	};
	for (const CCase& c : lCases)
	{
		int Flags = c.m_Flags;
		const CStr Text = CWObject_Character::Char_UseText("lever", c.m_pK, c.m_pR, c.m_bHas, Flags);
		EXPECT_EQ(std::string(Text.Str()), c.m_pText) << c.m_bHas << " " << c.m_Flags << " " << c.m_pK;
		EXPECT_EQ(Flags, c.m_FlagsOut) << c.m_bHas << " " << c.m_Flags << " " << c.m_pK;
	}
}

TEST_F(CharItems, UseInformationMessages)
{
	// Without the generic item the generic forms fail.
	std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_EQ(UseInfo(0x40, ""), 0); });
	EXPECT_TRUE(ConsoleHas(lLines, "ERROR: \"use_generic\" was not found in inventory"));
	CRPG_Object_Item* pGeneric = m_pRPG->AddItem("use_generic");
	ASSERT_TRUE(pGeneric);
	CRPG_Object_Item* pLever = m_pRPG->AddItem("lever");
	ASSERT_TRUE(pLever);

	CWObject_Character* pDoor = Char();
	TPtr<NCharMsgTest::CAI_AnswerCore> spDoorAI = new NCharMsgTest::CAI_AnswerCore;
	pDoor->m_spAI = spDoorAI.Get();
	const int iDoor = pDoor->m_iObject;

	// 0x40: the generic item, no text.
	EXPECT_EQ(UseInfo(0x40, "anything", iDoor), 1);
	EXPECT_EQ(m_pChar->m_iUseTargetItem, pGeneric->GetIdentifier());
	EXPECT_EQ(m_pChar->m_iUseTargetObject, iDoor);
	EXPECT_EQ(m_pChar->m_UseTargetValue, 7);
	EXPECT_EQ(UseText(), "");
	EXPECT_EQ(UseFlags(), 0x140);
	// 0x80: the whole text; with 0x08 the flag goes.
	EXPECT_EQ(UseInfo(0x80, "\xA7LWHOLE;TEXT", iDoor), 1);
	EXPECT_EQ(UseText(), "\xA7LWHOLE;TEXT");
	EXPECT_EQ(UseFlags(), 0x180);
	EXPECT_EQ(UseInfo(0x88, "T", iDoor), 1);
	EXPECT_EQ(UseFlags(), 0x108);
	// No item named: the generic one, the key made a message key; 0x04 uses at once.
	Server()->m_lMessages.clear();
	EXPECT_EQ(UseInfo(0x04, ";UMSG_OPEN;rest", iDoor), 1);
	EXPECT_EQ(UseText(), "\xA7LUMSG_OPEN");
	EXPECT_EQ(UseFlags(), 0x104);
	EXPECT_EQ(CountMsg(0x110, iDoor), 1);
	EXPECT_EQ(UseInfo(0, ";\xA7LUMSG_OPEN", iDoor), 1);
	EXPECT_EQ(UseText(), "\xA7LUMSG_OPEN");
	// The item is had: its key.
	EXPECT_EQ(UseInfo(0x100, "lever;UMSG_PULL;UMSG_STUCK", iDoor), 1);
	EXPECT_EQ(UseText(), "\xA7LUMSG_PULL");
	EXPECT_EQ(m_pChar->m_iUseTargetItem, pLever->GetIdentifier());
	EXPECT_EQ(UseFlags(), 0);
	// A missing key is remarked on when the object says so, and the third field shown.
	spDoorAI->m_Answer = 1;
	lLines = ConsoleOf([&] { EXPECT_EQ(UseInfo(0, "goldkey;UMSG_UNLOCK;UMSG_LOCKED", iDoor), 1); });
	EXPECT_TRUE(ConsoleHas(lLines, "Dialogue id 67 "));
	EXPECT_EQ(spDoorAI->m_lIds.back(), 0x1072);
	EXPECT_EQ(UseText(), "\xA7LUMSG_LOCKED");
	EXPECT_EQ(m_pChar->m_iUseTargetItem, -1);
	EXPECT_EQ(m_pChar->m_iUseTargetObject, -1);
	EXPECT_EQ(UseFlags(), 0x100);
	// A missing item without "key" in its name asks nothing.
	spDoorAI->m_lIds.clear();
	lLines = ConsoleOf([&] { EXPECT_EQ(UseInfo(0, "rope", iDoor), 1); });
	EXPECT_TRUE(spDoorAI->m_lIds.empty());
	EXPECT_EQ(UseText(), "\xA7LUMSGN_DEFAULT\xA7p0\xA7Lrope\xA7pq");
	// In combat nothing is shown.
	m_pCD->m_iCurTarget = iDoor;
	EXPECT_EQ(UseInfo(0, "lever;UMSG_PULL", iDoor), 1);
	EXPECT_EQ(UseText(), "\xA7LUMSGN_DEFAULT\xA7p0\xA7Lrope\xA7pq");
}

TEST_F(CharItems, UseTextIsCutAtItsCapacity)
{
	m_pRPG->AddItem("use_generic");
	m_pRPG->AddItem("lever");
	const std::string Long(600, 'A');
	struct CCase
	{
		int m_Flags;
		std::string m_Text;
		size_t m_Len;
	};
	const CCase lCases[] = {
		{0x80, Long, 251},
		{0x80, std::string(251, 'B'), 251},
		{0x80, std::string(250, 'B'), 250},
		{0, ";" + Long, 251},
		{0, "lever;" + Long, 251},
		{0, "lever;" + std::string(249, 'K'), 251},
		{0, "lever;" + std::string(248, 'K'), 250},
		{0, "goldkey;K;" + Long, 251},
		{0, Long, 251},
		{0, "lever", 28},
		{0, ";;;;", 0},
		{0, "", 0},
	};
	for (const CCase& c : lCases)
	{
		EXPECT_EQ(UseInfo(c.m_Flags, c.m_Text), 1) << c.m_Text.substr(0, 12);
		EXPECT_EQ(UseText().size(), c.m_Len) << c.m_Text.substr(0, 12);
	}
	// Data without a terminator, and no data at all.
	std::string Raw = "lever;UMSG_X";
	EXPECT_EQ(Send(0x103F, 0, 0, -1, Raw.data(), 5), 1);
	EXPECT_EQ(UseText(), "\xA7LUMSGH_DEFAULT\xA7p0\xA7Llever\xA7pq");
	EXPECT_EQ(Send(0x103F, 0, 0, -1, nullptr, 100), 1);
}

TEST_F(CharItems, UseInformationOlderThanFourTicksIsDropped)
{
	m_pRPG->AddItem("use_generic");
	EXPECT_EQ(UseInfo(0, ";UMSG_OPEN"), 1);
	m_pCD->m_GameTick = 104;
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(UseText(), "\xA7LUMSG_OPEN");
	EXPECT_NE(m_pChar->m_iUseTargetItem, -1);
	m_pCD->m_GameTick = 105;
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(UseText(), "");
	EXPECT_EQ(m_pChar->m_iUseTargetItem, -1);
}

TEST_F(CharItems, OfferedPickupRefusals)
{
	// Weapons (1-3) are taken and selected.
	EXPECT_TRUE(Offer("axe"));
	EXPECT_EQ(m_pCD->m_SelectedWeapon.Get(), 2);
	EXPECT_TRUE(m_pRPG->FindItemByName("axe"));
	// Not with an enemy near: types 1 to 4.
	Enemy();
	for (const char* p : {"sword", "bow"})
		EXPECT_FALSE(Offer(p)) << p;
	EXPECT_TRUE(Offer("lever"));
	// Ammunition when the current one is full, a potion at full health.
	m_pRPG->AddItem("fullquiver");
	EXPECT_FALSE(Offer("arrows"));
	m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
	EXPECT_FALSE(Offer("potion"));
	m_pRPG->Health() = CRPG_Attrib(50.0f, 100.0f);
	EXPECT_TRUE(Offer("potion"));
	// Nothing in a busy state; nothing without a template.
	PlayState("*FLAGS 0x400");
	for (const char* p : {"lever", "potion", "scroll"})
		EXPECT_FALSE(Offer(p)) << p;
	CWObject_Message Empty(0x2001, 0, 0, 50);
	PlayState("*FLAGS 0");
	EXPECT_EQ(m_pChar->OnMessage(Empty), 0);
}

TEST_F(CharItems, PickupAnimationWaitsForTheGraphsWindow)
{
	m_pChar->m_bPickupAnim = 1;
	// A state without a window never takes it now.
	PlayState("*FLAGS 0");
	EXPECT_FALSE(Offer("sword"));
	EXPECT_EQ(m_pCD->m_PickupPending.Get(), 2);
	EXPECT_EQ(m_pCD->m_PickupCountdown, 1);
	EXPECT_FALSE(m_pRPG->FindItemByName("sword"));
	EXPECT_FALSE(Offer("lever"));
	EXPECT_EQ(m_pCD->m_PickupPending.Get(), 1);
	// An open window takes it and ends the wait.
	PlayState("*FLAGS 0 *PICKS -1 *PICKE -1");
	EXPECT_TRUE(Offer("sword"));
	EXPECT_EQ(m_pCD->m_PickupPending.Get(), 0);
	EXPECT_EQ(m_pCD->m_PickupCountdown, 0);
	EXPECT_EQ(m_pCD->m_SelectedWeapon.Get(), 1);
}

TEST_F(CharItems, MechanicsHealthAndStaminaBytes)
{
	struct CCase
	{
		fp32 m_Health, m_MaxHealth, m_Stamina, m_MaxStamina;
		int m_HealthByte, m_StaminaByte;
	};
	// round(value / maximum x 255).
	const CCase lCases[] = {{37.0f, 100.0f, 1.0f, 3.0f, 94, 85}, {100.0f, 100.0f, 0.0f, 10.0f, 255, 0},
		{1.0f, 200.0f, 5.0f, 10.0f, 1, 128}, {2.0f, 4.0f, 10.0f, 10.0f, 128, 255}};
	for (const CCase& c : lCases)
	{
		m_pRPG->Health() = CRPG_Attrib(c.m_Health, c.m_MaxHealth);
		m_pRPG->Stamina() = CRPG_Attrib(c.m_Stamina, c.m_MaxStamina);
		m_pCD->AutoVar_TakeDirtyMask();
		m_pChar->OnRefresh_Server_RPGMechanics();
		EXPECT_EQ(int(m_pCD->m_Health.Get()), c.m_HealthByte) << c.m_Health;
		EXPECT_EQ(m_pCD->m_Stamina.Get(), fp32(c.m_StaminaByte)) << c.m_Stamina;
		EXPECT_TRUE(m_pCD->AutoVar_TakeDirtyMask() & (1 << CCD::GROUP_0001));
		m_pChar->OnRefresh_Server_RPGMechanics();
		EXPECT_FALSE(m_pCD->AutoVar_TakeDirtyMask() & (1 << CCD::GROUP_0001));
	}
	// Drained to nothing: the character dies.
	m_pRPG->Health() = CRPG_Attrib(0.0f, 100.0f);
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_TRUE(m_pCD->m_CharFlags.Get() & 0x8000000u);
}

TEST_F(CharItems, StunLastsOneTickForAnAICharacter)
{
	m_pCD->m_CharFlags = 0x10000u;
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x10000u, 0u);
	MakePlayer();
	m_pCD->m_CharFlags = 0x10000u;
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x10000u, 0x10000u);
}

TEST_F(CharItems, ItemUseAndActivation)
{
	CRPG_Object_Item* pApple = m_pRPG->AddItem("apple");
	CRPG_Object_Item* pLever = m_pRPG->AddItem("lever");
	ASSERT_TRUE(pApple && pLever);
	const int iApple = pApple->GetIdentifier(), iLever = pLever->GetIdentifier();
	EXPECT_FALSE(m_pChar->Char_UseItem(0, 0, -1));
	EXPECT_FALSE(m_pChar->Char_UseItem(0x1999, 0, -1));
	// The last apple is used up: the use fails and the item becomes pending for 4 ticks.
	m_pChar->m_iUseTargetItem = iApple;
	EXPECT_FALSE(m_pChar->Char_UseItem(iApple, 0, -1));
	EXPECT_EQ(m_pChar->m_iPendingItem, iApple);
	EXPECT_EQ(m_pChar->m_PendingItemCountdown, 4);
	EXPECT_EQ(m_pChar->m_iUseTargetItem, -1);
	// Activation uses only the pending use target (or an always-used item).
	CWObject_Character* pDoor = Char();
	Server()->m_lMessages.clear();
	EXPECT_FALSE(m_pChar->Char_ActivateItem(iLever));
	m_pChar->m_iUseTargetItem = iLever;
	m_pChar->m_iUseTargetObject = pDoor->m_iObject;
	EXPECT_TRUE(m_pChar->Char_ActivateItem(iLever));
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 1);
	std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_FALSE(m_pChar->Char_ActivateItem(0x1999)); });
	EXPECT_TRUE(ConsoleHas(lLines, "Couldn't find item"));
	// The message rows: 0x1040 activates the pending item, 0x1041 tells the object.
	EXPECT_EQ(Send(0x1040), 1);
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 2);
	EXPECT_EQ(Send(0x1041), 1);
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 3);
	EXPECT_EQ(Send(0x1042, iLever, 0, pDoor->m_iObject), 0);
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 4);
}

TEST_F(CharItems, ActivationFrameIsKeptForTheTick)
{
	CMat4Dfp32 A, B, C;
	ASSERT_TRUE(m_pChar->GetActivatePosition(A, 3, 9));
	EXPECT_NEAR(A.k[0][0], 1.0f, 1e-6f);
	EXPECT_NEAR(A.k[1][1], 1.0f, 1e-6f);
	EXPECT_NEAR(A.k[2][2], 1.0f, 1e-6f);
	EXPECT_EQ(A.GetRow(3).LengthSqr(), 0.0f);
	// The character turns a quarter: the same tick and keys keep the frame.
	CMat4Dfp32 Turned;
	Turned.SetZRotation(0.25f);
	m_pChar->m_Pos = Turned;
	ASSERT_TRUE(m_pChar->GetActivatePosition(B, 3, 9));
	EXPECT_EQ(memcmp(&A, &B, sizeof(A)), 0);
	ASSERT_TRUE(m_pChar->GetActivatePosition(C, 3, 10));
	EXPECT_NEAR(C.k[0][1], Turned.k[0][1], 1e-6f);
	m_pCD->m_GameTick++;
	ASSERT_TRUE(m_pChar->GetActivatePosition(B, 3, 9));
	EXPECT_NEAR(B.k[0][1], Turned.k[0][1], 1e-6f);
	// The AI and the message ask for the same frame; a record of another size is refused.
	CMat4Dfp32 D;
	m_pChar->AI_GetActivatePosition(D);
	EXPECT_NEAR(D.k[0][1], Turned.k[0][1], 1e-6f);
	EXPECT_EQ(Send(0x3001, 0, 0, -1, &D, 60), 0);
	EXPECT_EQ(Send(0x3001, 0, 0, -1, &D, int(sizeof(D))), 1);
}

TEST_F(CharItems, HandsFollowTheGraphsConstants)
{
	CRPG_Object_Item* pSword = m_pRPG->AddItem("bow");
	CRPG_Object_Item* pShield = m_pRPG->AddItem("testshield");
	ASSERT_TRUE(pSword && pShield);
	m_pRPG->Equip(1, pShield, m_pChar->m_iObject);
	// The bow's inventory into the weapon hand; -7 leaves the off hand alone.
	PlayHands("*W 3 *S -7");
	CWObject_Character::Char_UpdateEquipFromAnimGraph(m_pChar, m_spServer);
	EXPECT_EQ(m_pRPG->GetEquippedItem(0), pSword);
	EXPECT_EQ(m_pRPG->GetEquippedItem(1), pShield);
	// -7 leaves the weapon; -8 empties the hand.
	PlayHands("*W -7 *S -8");
	CWObject_Character::Char_UpdateEquipFromAnimGraph(m_pChar, m_spServer);
	EXPECT_EQ(m_pRPG->GetEquippedItem(0), pSword);
	EXPECT_EQ(m_pRPG->GetEquippedItem(1), nullptr);
	PlayHands("*W -8 *S -7");
	CWObject_Character::Char_UpdateEquipFromAnimGraph(m_pChar, m_spServer);
	EXPECT_EQ(m_pRPG->GetEquippedItem(0), nullptr);
	// The item models follow the hands.
	m_pRPG->Equip(0, pSword, m_pChar->m_iObject);
	EXPECT_EQ(Send(0x1043, 0), 1);
	EXPECT_EQ(m_pCD->m_Item0_Flags.Get(), uint8(pSword->GetFlags() & 0xFF));
	EXPECT_EQ(Send(0x1043, 1), 1);
	EXPECT_EQ(m_pCD->m_Item1_Flags.Get(), 0);
}

TEST_F(CharItems, BeingUsedTurnsAnAICharacterAndAPlayerAnswersNothing)
{
	CWObject_Character* pUser = Char();
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(0.0f, 100.0f, 64.0f));
	m_spServer->Object_SetPosition_2(pUser->m_iObject, Mat, false);
	m_pChar->OnUsed(nullptr, pUser->m_iObject);
	EXPECT_NEAR(m_pChar->m_Pos.k[0][0], 0.0f, 1e-5f);
	EXPECT_NEAR(m_pChar->m_Pos.k[0][1], 1.0f, 1e-5f);
	EXPECT_NEAR(m_pChar->m_Pos.k[2][2], 1.0f, 1e-5f);
	MakePlayer();
	Mat.SetRow(3, CVec3Dfp32(100.0f, 0.0f, 64.0f));
	m_spServer->Object_SetPosition_2(pUser->m_iObject, Mat, false);
	EXPECT_EQ(m_pChar->OnUsed(nullptr, pUser->m_iObject), 0);
	EXPECT_NEAR(m_pChar->m_Pos.k[0][1], 1.0f, 1e-5f);
}

TEST_F(CharItems, ItemRowsOfTheMessageTable)
{
	EXPECT_EQ(SendText(0x1035, "lever"), 1);
	ASSERT_TRUE(m_pRPG->FindItemByName("lever"));
	EXPECT_EQ(SendText(0x1039, "lever"), 1);
	EXPECT_FALSE(m_pRPG->FindItemByName("lever"));
	EXPECT_EQ(SendText(0x1039, "lever"), 0);
	EXPECT_EQ(SendText(0x1038, "sword", 1, 1, 50), 1);
	EXPECT_EQ(m_pRPG->GetEquippedItem(0), m_pRPG->FindItemByName("sword"));
	EXPECT_EQ(SendText(0x1038, "nosuchthing", 1, 1, 50), 0);
	// Activation of an item by id and of an inventory's selected item.
	const int iSword = m_pRPG->FindItemByName("sword")->GetIdentifier();
	EXPECT_EQ(Send(0x103C, 0), 1);
	EXPECT_EQ(Send(0x103E, 0), 1);
	EXPECT_EQ(Send(0x103D, 0), 1);
	EXPECT_EQ(Send(0x103E, 0), 0);
	Send(0x103A, iSword);
	EXPECT_TRUE(m_pRPG->FindItem(iSword)->GetFlags() & RPG_ITEM_FLAGS_ACTIVATED);
	Send(0x103B, iSword);
	EXPECT_FALSE(m_pRPG->FindItem(iSword)->GetFlags() & RPG_ITEM_FLAGS_ACTIVATED);
}

TEST_F(CharItems, PrecacheOfAPickupIncludesTheItemsTemplate)
{
	auto nResources = [&] { return m_spMapData->m_lspResources.Len(); };
	std::string Name = "ruby";
	CWObject_Message Inner(0x1035, 0, 0, -1);
	Inner.m_pData = Name.data();
	Inner.m_DataSize = int(Name.size() + 1);
	// A record of another size, and another inner id, include nothing.
	const int n0 = nResources();
	Send(0x32, 0, 0, -1, &Inner, int(sizeof(Inner)) - 1);
	CWObject_Message Other = Inner;
	Other.m_Msg = 0x1039;
	Send(0x32, 0, 0, -1, &Other, int(sizeof(Other)));
	EXPECT_EQ(nResources(), n0);
	// The template's model is included; nothing is picked up.
	EXPECT_EQ(Send(0x32, 0, 0, -1, &Inner, int(sizeof(Inner))), 1);
	EXPECT_EQ(nResources(), n0 + 1);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Ruby"), n0);
	EXPECT_EQ(nResources(), n0 + 1);
	EXPECT_FALSE(m_pRPG->FindItemByName("ruby"));
}

// The comment on a pick-up by item type, and the time the announcement stays up.
TEST_F(CharItems, PickupCommentAndWindowTimeByItemType)
{
	struct CCase
	{
		const char* m_pTemplate;
		int m_iDialogue; // -1: no comment
	};
	const CCase lCases[] = {{"axe", 65}, {"mace", 66}, {"bow", -1}, {"arrows", -1}, {"tonic", 61}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pTemplate);
		const std::vector<std::string> lLines =
			ConsoleOf([&] { EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, c.m_pTemplate, 50, true)); });
		if (c.m_iDialogue >= 0)
			EXPECT_TRUE(ConsoleHas(lLines, "Dialogue id " + std::to_string(c.m_iDialogue) + " "));
		else
			EXPECT_FALSE(ConsoleHas(lLines, "Dialogue id"));
	}
	// The announcement of a weapon or a bow stays up for 10, of ammunition or a potion
	// for 5 (items announce the default text unless they name their own).
	EXPECT_EQ(m_spWindows->m_lWindows,
		(std::vector<std::string>{"\xA7LPUMSG_DEFAULT\xA7p0\xA7Laxe\xA7pq|256|10", "\xA7LMACE\xA7|256|10",
			"\xA7LPUMSG_DEFAULT\xA7p0\xA7Lbow\xA7pq|256|10", "\xA7LPUMSG_DEFAULT\xA7p0\xA7Larrows\xA7pq|256|5",
			"\xA7LTONIC\xA7|256|5"}));
}

TEST_F(CharItems, AnItemForUseAtOnceIsActivatedOnPickup)
{
	CWObject_Character* pDoor = Char();
	m_pChar->m_iUseTargetObject = pDoor->m_iObject;
	m_pChar->m_iUseTargetItem = 0x1008;
	Server()->m_lMessages.clear();
	EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "bell", 50, false));
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 1);
	// An item without the flag is only added.
	m_pChar->m_iUseTargetItem = 0x1003;
	EXPECT_TRUE(m_pChar->Char_PickupItem(false, false, "lever", 50, false));
	EXPECT_EQ(CountMsg(0x110, pDoor->m_iObject), 1);
}

TEST_F(CharItems, SelectingByNameAndCyclingAnInventory)
{
	ASSERT_TRUE(m_pRPG->AddItem("sword"));
	ASSERT_TRUE(m_pRPG->AddItem("axe"));
	EXPECT_TRUE(m_pChar->Char_SelectItem("axe"));
	ASSERT_TRUE(m_pRPG->GetEquippedItem(0));
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "axe");
	// The next item of inventory 0 goes to the weapon hand, round the inventory.
	m_pChar->NextItem(0, 0);
	ASSERT_TRUE(m_pRPG->GetEquippedItem(0));
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "sword");
	m_pChar->NextItem(0, 0);
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "axe");
	// A name the character does not carry selects nothing.
	EXPECT_FALSE(m_pChar->Char_SelectItem("mace"));
	EXPECT_FALSE(m_pChar->Char_SelectItem(""));
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "axe");
}

// A player's pending item is selected and equipped by the refresh whose countdown
// reaches 0; an AI character's waits.
TEST_F(CharItems, ThePendingItemIsEquippedWhenItsCountdownRunsOut)
{
	ASSERT_TRUE(m_pRPG->AddItem("sword"));
	ASSERT_TRUE(m_pRPG->AddItem("axe"));
	ASSERT_TRUE(m_pChar->Char_SelectItem("sword"));
	m_pChar->m_iPendingItem = 2; // the axe
	m_pChar->m_PendingItemCountdown = 2;
	m_pChar->OnRefresh();
	EXPECT_EQ(m_pChar->m_iPendingItem, 2);
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "sword");
	m_pCD->m_iPlayer = 0;
	m_pChar->OnRefresh();
	EXPECT_EQ(m_pChar->m_iPendingItem, 2);
	EXPECT_EQ(m_pChar->m_PendingItemCountdown, 1);
	m_pChar->OnRefresh();
	EXPECT_EQ(m_pChar->m_iPendingItem, 0);
	ASSERT_TRUE(m_pRPG->GetEquippedItem(0));
	EXPECT_STREQ(m_pRPG->GetEquippedItem(0)->m_Name.Str(), "axe");
}

// A player's mechanics: the client flags' top bit is cleared, the target's health
// byte copied, a delayed item-model update runs once its tick is reached, and a
// pending cutscene start is taken at its tick.
TEST_F(CharItems, APlayersMechanicsStepByStep)
{
	MakePlayer();
	CWObject_Character* pTarget = Char();
	CWObject_Character::GetClientData(pTarget)->m_Health = uint8(77);
	m_pCD->m_iTarget = pTarget->m_iObject;
	m_pChar->m_ClientFlags |= 0x80000000u;
	CRPG_Object_Item* pSword = m_pRPG->AddItem("sword");
	ASSERT_NE(pSword, nullptr);
	ASSERT_TRUE(m_pChar->Char_SelectItem("sword"));
	pSword->GetAttachModels().m_iModel[0] = 21;
	m_pCD->m_Item0_Model = CAutoVar_AttachModel();
	m_pChar->m_lItemModelUpdateTick[0] = m_pCD->m_GameTick + 1;
	m_pChar->m_PendingCutsceneStart = m_pCD->m_GameTick + 1;
	m_pChar->m_iPendingCutscene = 0;

	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(m_pChar->m_ClientFlags & 0x80000000u, 0u);
	EXPECT_EQ(m_pCD->m_TargetHealth.Get(), 77);
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], 0);
	EXPECT_EQ(m_pChar->m_lItemModelUpdateTick[0], m_pCD->m_GameTick + 1);
	EXPECT_EQ(m_pChar->m_PendingCutsceneStart, m_pCD->m_GameTick + 1);

	m_pCD->m_GameTick = m_pCD->m_GameTick + 1;
	m_pChar->OnRefresh_Server_RPGMechanics();
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], 21);
	EXPECT_EQ(m_pChar->m_lItemModelUpdateTick[0], 0);
	EXPECT_EQ(m_pChar->m_PendingCutsceneStart, -1);
}

// On a client the hands the graph asks for equip nothing: a player's copy shows the
// selected item of the inventory in the hand's model, another character's copy
// shows nothing new.
TEST_F(CharItems, OnAClientTheGraphsHandsShowTheSelectedItem)
{
	CRPG_Object_Item* pSword = m_pRPG->AddItem("sword");
	ASSERT_NE(pSword, nullptr);
	pSword->GetAttachModels().m_iModel[0] = 31;
	CRPG_Object_Item* pBefore = m_pRPG->GetEquippedItem(0);
	m_pCD->m_Item0_Model = CAutoVar_AttachModel();
	PlayHands("*W 0 *S -7");
	CWObject_Character::Char_UpdateEquipFromAnimGraph(m_pChar, &m_Client);
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], 0);
	EXPECT_EQ(m_pCD->m_lHandInventory[0], 0);
	m_pCD->m_lHandInventory[0] = -8;
	m_pCD->m_iPlayer = 0;
	CWObject_Character::Char_UpdateEquipFromAnimGraph(m_pChar, &m_Client);
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], 31);
	EXPECT_EQ(m_pRPG->GetEquippedItem(0), pBefore);
}

// Facing straight up or down, the activation frame takes the world's y axis as its
// side axis rather than a zero one.
TEST_F(CharItems, ActivationFrameFacingStraightUp)
{
	CMat4Dfp32 Up;
	Up.Unit();
	Up.SetRow(0, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	Up.SetRow(2, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	m_pChar->m_Pos = Up;
	CMat4Dfp32 Frame;
	ASSERT_TRUE(m_pChar->GetActivatePosition(Frame, 1, 2));
	const CVec3Dfp32 X = Frame.GetRow(0), Y = Frame.GetRow(1), Z = Frame.GetRow(2);
	EXPECT_NEAR(X.k[2], 1.0f, 1e-6f);
	EXPECT_NEAR(Y.k[1], 1.0f, 1e-6f);
	EXPECT_NEAR(Z.k[0], -1.0f, 1e-6f);
	EXPECT_NEAR(Z.Length(), 1.0f, 1e-6f);
}

// An offered item that applies on touch is applied at once and not carried.
TEST_F(CharItems, AnOfferedItemThatAppliesOnTouchIsNotCarried)
{
	EXPECT_TRUE(Offer("charm"));
	EXPECT_EQ(m_pRPG->FindItemByName("charm"), nullptr);
	// An ordinary one is carried.
	EXPECT_TRUE(Offer("gem"));
	EXPECT_NE(m_pRPG->FindItemByName("gem"), nullptr);
}

TEST_F(CharItems, TheRPGCharacterReadsTheStaminaBlockOfTheCharacterGraph)
{
	// The character object lends its client data's graph and time, and the server's
	// tick, to its RPG character and the melee weapons it wields.
	IRPG_CharacterClientData* pLend = dynamic_cast<IRPG_CharacterClientData*>(static_cast<CWObject*>(m_pChar));
	ASSERT_TRUE(pLend);
	EXPECT_EQ(pLend->RPGChar_GetAnimGraph(), &m_pCD->m_AnimGraph);
	EXPECT_EQ(pLend->RPGChar_GetTimeStep(), m_spServer->GetGameTickTime());
	EXPECT_TRUE(pLend->RPGChar_GetScaledTime() == m_pCD->GetCurrentScaledTime());

	// Above difficulty 1 a state whose constant 10 holds bit 5 stops the regeneration.
	m_pRPG->GetSkill(SKILL_SPECIALATTACK3)->SetLevel(1);
	m_pRPG->SetStaminaRegenPaused(false);
	m_pRPG->m_Difficulty = 2;
	for (const char* pFlags : {"*FLAGS 32", "*FLAGS 0"})
	{
		SCOPED_TRACE(pFlags);
		PlayHands(pFlags);
		m_pRPG->Stamina().m_Value = 10.0f;
		m_pRPG->OnProcess(m_pRPG, nullptr, m_pChar->m_iObject);
		EXPECT_EQ(m_pRPG->Stamina().m_Value, (std::string(pFlags) == "*FLAGS 32") ? 10.0f : 10.5f);
	}
}
