// What the server does with each message a client sends, the remote console, client
// variables, console text for clients, object net messages and sounds; and every
// truncation of each client message type.
#include "ServerNetSupport.h"

#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "WControlFrame.h"

#include <functional>
#include <regex>
#include <limits>

using namespace NServerTest;

namespace
{
class ServerNetMessages : public ServerNet
{
public:
	TPtr<CPrecacheClient> m_spClient;
	void SetUp() override
	{
		ServerNet::SetUp();
		m_spClient = NewLocalClient();
		ASSERT_EQ(N()->Client_ConnectLocal(m_spClient), 0);
		ASSERT_TRUE(PumpInGame({m_spClient}));
		TakeNotes();
	}
	void TearDown() override
	{
		m_spClient = nullptr;
		ServerNet::TearDown();
	}
	CRegistry* Vars(int _i = 0) { return N()->Registry_GetClientVar(_i); }
	// The console lines the server sent client 0 since the last call (the refresh
	// delivers them).
	std::vector<std::string> Replies()
	{
		Pump({m_spClient}, 1);
		std::vector<std::string> l;
		l.swap(m_spClient->m_lCommands);
		return l;
	}
	// The types of the messages waiting in a slot's outgoing pack.
	std::vector<int> PackTypes(int _i)
	{
		CNetMsgPack Pack = N()->Client_GetInfo(_i)->m_OutPack;
		Pack.m_iRead = 0;
		std::vector<int> l;
		while (const CNetMsg* pMsg = Pack.GetMsg())
			l.push_back(pMsg->m_MsgType);
		return l;
	}
};

std::string Echo(const std::string& _Text) { return "echo(\"" + _Text + "\")"; }
} // namespace

TEST_F(ServerNetMessages, RemoteConsolePasswords)
{
	CNetMsg Cmd = Str2(19, "secret", "echo(\"hello\")");
	Send(0, Cmd);
	EXPECT_EQ(Replies(), (std::vector<std::string> {Echo("Remote control not enabled.")}));

	N()->Registry_GetServer()->SetKey("RCON_PASSWORD", "secret");
	Send(0, Cmd);
	EXPECT_EQ(Replies(), (std::vector<std::string> {Echo("\xA7" "ccfchello")}));
	EXPECT_EQ(N()->m_iRemoteControlClient, -1);
	// The password is compared exactly, and it never reaches a log.
	Send(0, Str2(19, "SECRET", "echo(\"x\")"));
	EXPECT_EQ(Replies(), (std::vector<std::string> {Echo("Invalid password.")}));
	EXPECT_FALSE(m_Log.HasPart("secret"));
	// The third wrong password ends the connection.
	Send(0, Str2(19, "guess", "echo(\"x\")"));
	EXPECT_TRUE(N()->Client_Exists(0));
	Send(0, Str2(19, "guess", "echo(\"x\")"));
	EXPECT_FALSE(N()->Client_Exists(0));
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"17 0 2"}));
}

TEST_F(ServerNetMessages, ConsoleTextWithQuotesIsOnlyEchoed)
{
	N()->Registry_GetServer()->SetKey("RCON_PASSWORD", "pw");
	// The remote command prints a line that would close the quote and call a command.
	Send(0, Str2(19, "pw", "echo(\"he said \\\"hi\\\" \\\\ and \\\"); cl_quit(\\\"\")"));
	m_Con.m_lLines.clear();
	Pump({m_spClient}, 1);
	EXPECT_TRUE(m_Con.Has("\xA7" "ccfche said \"hi\" \\ and \"); cl_quit(\""));
	EXPECT_EQ(m_Con.m_lLines.size(), 1u);
	// Text sent directly arrives as written.
	N()->Net_SendConsoleText(0, "a \"b\" c");
	m_Con.m_lLines.clear();
	Pump({m_spClient}, 1);
	EXPECT_EQ(m_Con.m_lLines, (std::vector<std::string> {"a \"b\" c"}));
}

TEST_F(ServerNetMessages, ClientVariables)
{
	// The last name without a value is stored empty.
	CNetMsg Info(2);
	Info.AddStr("NAME");
	Info.AddStr("Bob");
	Info.AddStr("TEAM");
	Send(0, Info);
	EXPECT_EQ(std::string(Vars()->GetValue("NAME").Str()), "Bob");
	ASSERT_NE(Vars()->FindChild("TEAM"), nullptr);
	EXPECT_EQ(Vars()->GetValue("TEAM").Len(), 0);
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"20 0 0"}));

	// "rate" from a local client: stored, refused as a rate, and the game is told.
	Send(0, Str2(23, "rate", "9000", 0));
	EXPECT_EQ(std::string(Vars()->GetValue("rate").Str()), "9000");
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"20 0 0"}));
	EXPECT_EQ(Replies(), (std::vector<std::string> {Echo("Cannot set network rate on local client.")}));

	// At most 64 keys; names that would be registry paths end the connection.
	for (int i = 0; i < 70; i++)
		Send(0, Str2(23, CStr("K%d", i).Str(), "v", 0));
	EXPECT_EQ(Vars()->GetNumChildren(), 64);
	EXPECT_THROW(Send(0, Str2(23, "A\\B", "v", 0)), CCException);
	EXPECT_EQ(Vars()->FindChild("A"), nullptr);
}

TEST_F(ServerNetMessages, NetworkRateIsClamped)
{
	// A slot with a connection handle but no transport to send to: only the rate
	// matters here, kept by the variable.
	const int iClient = N()->Client_Connect(7);
	ASSERT_GT(iClient, 0);
	const struct
	{
		const char* m_pValue;
		const char* m_pStored;
	} lCases[] = {{"5", "500"}, {"25000", "25000"}, {"1e12", "999999"}, {"nan", "500"}, {"-3", "500"}};
	for (const auto& Case : lCases)
	{
		Send(iClient, Str2(23, "RATE", Case.m_pValue, 0));
		EXPECT_EQ(std::string(Vars(iClient)->GetValue("RATE").Str()), Case.m_pStored) << Case.m_pValue;
	}
}

TEST_F(ServerNetMessages, PrecacheDoneLateChangesNothing)
{
	Send(0, CNetMsg(27));
	EXPECT_EQ(N()->Client_GetSubState(0), 4);
	EXPECT_EQ(N()->Client_GetState(0), 3);
	EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(ServerNetMessages, SayFileRequestAndUnknownTypes)
{
	Send(0, Str2(26, "hello all", nullptr, 1));
	EXPECT_EQ(TakeNotes(), (std::vector<std::string> {"21 0 1:hello all"}));
	Send(0, CNetMsg(17));
	EXPECT_TRUE(m_Con.Has("Got a filerequest!"));
	CNetMsg Odd(99);
	Odd.AddInt8(1);
	Send(0, Odd);
	EXPECT_TRUE(m_Con.Has("(Net_OnMessage) Unknown msg. (99, 1)"));
	EXPECT_TRUE(N()->Client_Exists(0));
}

TEST_F(ServerNetMessages, AFullCommandQueueIsEmptied)
{
	CControlFrame Frame;
	while (Frame.AddCmdHeader(3, 0, 10))
		;
	CPlayer* pPlayer = N()->Player_Get(N()->Client_GetPlayer(0));
	ASSERT_NE(pPlayer, nullptr);
	for (int i = 0; i < 6 && !m_Con.Has("(CWorld_ServerCore::Net_OnMessage) Client cmd buffer full. Zonking it..."); i++)
		Send(0, Frame);
	EXPECT_TRUE(m_Con.Has("(CWorld_ServerCore::Net_OnMessage) Client cmd buffer full. Zonking it..."));
	EXPECT_TRUE(pPlayer->m_spCmdQueue->IsEmpty());
}

TEST_F(ServerNetMessages, SoundsAndObjectMessagesByState)
{
	// Slot 1 has its "World" and is connecting; slot 0 is in game.
	TPtr<CPrecacheClient> spLate = NewLocalClient(1);
	ASSERT_EQ(N()->Client_ConnectLocal(spLate), 1);
	N()->Net_Refresh();
	ASSERT_EQ(N()->Client_GetState(1), 1);
	N()->Client_GetInfo(0)->m_OutPack.Clear();
	N()->Client_GetInfo(1)->m_OutPack.Clear();

	N()->Sound_Global(3, 0.5f, 0, -1);
	EXPECT_EQ(PackTypes(0), (std::vector<int> {5}));
	EXPECT_EQ(PackTypes(1), (std::vector<int> {5}));
	N()->Sound_At(CVec3Dfp32(1, 2, 3), 3, 2, 0, 2.0f, -1, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(PackTypes(0), (std::vector<int> {5, 6}));
	EXPECT_EQ(PackTypes(1), (std::vector<int> {5}));

	CNetMsg ObjMsg(7);
	ObjMsg.AddInt32(1234);
	N()->Client_SetFrameGap(0, 30);
	N()->NetMsg_SendToObject(ObjMsg, 1, -1);
	EXPECT_EQ(PackTypes(0), (std::vector<int> {5, 6, 24}));
	EXPECT_EQ(PackTypes(1), (std::vector<int> {5}));
	N()->NetMsg_SendToObject(ObjMsg, 1, 10); // slot 0's frame gap passes the limit
	EXPECT_EQ(PackTypes(0), (std::vector<int> {5, 6, 24}));
	CNetMsg Large(7);
	while (Large.AddInt8(0))
		;
	N()->NetMsg_SendToObject(Large, 1, -1);
	EXPECT_TRUE(m_Con.Has("(CWorld_ServerCore::NetMsg_SendToObject) Too large object net-message. (1)"));
	N()->NetMsg_SendToClass(Large, 1, -1);
	EXPECT_TRUE(m_Con.Has("(CWorld_ServerCore::NetMsg_SendToClass) Too large object net-message. (2)"));
	N()->NetMsg_SendToClient(ObjMsg, -1);
	EXPECT_EQ(PackTypes(1), (std::vector<int> {5, 7}));

	// No sound while time leaps.
	N()->m_bTimeLeap = 1;
	N()->Sound_Global(3, 0.5f, 0, -1);
	EXPECT_EQ(PackTypes(1), (std::vector<int> {5, 7}));
	N()->m_bTimeLeap = 0;
}

// Messages, class messages and sounds aimed at one slot reach that slot alone (class
// messages only once it is in game); a time leap sends no sound of either kind.
TEST_F(ServerNetMessages, MessagesForOneSlotReachOnlyIt)
{
	TPtr<CPrecacheClient> spLate = NewLocalClient(1);
	ASSERT_EQ(N()->Client_ConnectLocal(spLate), 1);
	N()->Net_Refresh();
	ASSERT_EQ(N()->Client_GetState(1), 1);
	CNetMsg ObjMsg(7);
	ObjMsg.AddInt32(1234);
	const CVec3Dfp32 Pos(1, 2, 3), Dir(0, 0, 1);
	const struct
	{
		const char* m_pName;
		std::function<void()> m_Send;
		std::vector<int> m_lTypes0, m_lTypes1;
	} lCases[] = {
		{"to client 1", [&] { N()->NetMsg_SendToClient(ObjMsg, 1); }, {}, {7}},
		{"class message", [&] { N()->NetMsg_SendToClass(ObjMsg, 2, -1); }, {25}, {}},
		{"global sound to 1", [&] { N()->Sound_Global(3, 0.5f, 0, 1); }, {}, {5}},
		{"sound at, to 1", [&] { N()->Sound_At(Pos, 3, 0, 0, 1.0f, 1, Dir); }, {}, {5}},
		{"object sound to 0", [&] { N()->Sound_At(Pos, 3, 2, 0, 1.0f, 0, Dir); }, {6}, {}},
		{"sound at in a time leap", [&] {
			 N()->m_bTimeLeap = 1;
			 N()->Sound_At(Pos, 3, 0, 0, 1.0f, -1, Dir);
			 N()->Sound_Global(3, 1.0f, 0, 0);
			 N()->m_bTimeLeap = 0;
		 }, {}, {}},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		N()->Client_GetInfo(0)->m_OutPack.Clear();
		N()->Client_GetInfo(1)->m_OutPack.Clear();
		Case.m_Send();
		EXPECT_EQ(PackTypes(0), Case.m_lTypes0);
		EXPECT_EQ(PackTypes(1), Case.m_lTypes1);
	}
}

// A sound's volume byte: 0 .. 1 scaled to 0 .. 255, outside values clamped, a value
// that is not a number silent.
TEST_F(ServerNetMessages, SoundVolumesAreClampedAndNaNIsSilent)
{
	const struct
	{
		fp32 m_Volume;
		int m_Byte;
	} lCases[] = {{0.5f, 127}, {2.0f, 255}, {-1.0f, 0}, {std::numeric_limits<fp32>::quiet_NaN(), 0},
		{std::numeric_limits<fp32>::infinity(), 0}};
	for (const auto& Case : lCases)
	{
		N()->Client_GetInfo(0)->m_OutPack.Clear();
		N()->Sound_Global(3, Case.m_Volume, 0, 0);
		const CNetMsgPack& Pack = N()->Client_GetInfo(0)->m_OutPack;
		ASSERT_GT(Pack.m_Len, 4);
		// Type, size, 16-bit sound index, then the volume.
		EXPECT_EQ(int(Pack.m_Data[4]), Case.m_Byte) << Case.m_Volume;
	}
}

// What a client reads of the sounds and the object and class messages the server
// queues for it: each field in its place.
TEST_F(ServerNetMessages, OutgoingSoundsAndObjectMessagesByteForByte)
{
	CNetMsg ObjMsg(7);
	ObjMsg.AddInt32(0x04030201);
	const struct
	{
		const char* m_pName;
		std::function<void()> m_Send;
		std::vector<uint8> m_Msg; // type, then the payload
	} lCases[] = {
		{"global sound", [&] { N()->Sound_Global(0x0203, 1.0f, 9, 0); }, {5, 0x03, 0x02, 255, 1, 0, 0, 0, 0, 0, 0, 0}},
		{"sound at", [&] { N()->Sound_At(CVec3Dfp32(-2, 300, 5), 0x0104, 3, 4, 0.5f, 0, CVec3Dfp32(7, 8, 9)); },
			{5, 0x04, 0x01, 127, 3, 4, 0xFE, 0xFF, 0x2C, 0x01, 5, 0}},
		{"object sound", [&] { N()->Sound_At(CVec3Dfp32(1, 2, 3), 6, 2, 1, 0.0f, 0, CVec3Dfp32(-1, 0, 256)); },
			{6, 6, 0, 0, 2, 1, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0, 0, 0, 1}},
		{"object message", [&] { N()->NetMsg_SendToObject(ObjMsg, 0x0305, -1); }, {24, 7, 0x05, 0x03, 1, 2, 3, 4}},
		{"class message", [&] { N()->NetMsg_SendToClass(ObjMsg, 0x0102, -1); }, {25, 7, 0x02, 0x01, 1, 2, 3, 4}},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		N()->Client_GetInfo(0)->m_OutPack.Clear();
		Case.m_Send();
		CNetMsgPack Pack = N()->Client_GetInfo(0)->m_OutPack;
		Pack.m_iRead = 0;
		const CNetMsg* pMsg = Pack.GetMsg();
		ASSERT_NE(pMsg, nullptr);
		std::vector<uint8> Got {pMsg->m_MsgType};
		Got.insert(Got.end(), pMsg->m_Data, pMsg->m_Data + pMsg->m_MsgSize);
		EXPECT_EQ(Got, Case.m_Msg);
		EXPECT_EQ(Pack.GetMsg(), nullptr);
	}
}

// Console text for a client: an empty text sends nothing; a text longer than one
// message keeps what fits and never ends in half an escape.
TEST_F(ServerNetMessages, LongConsoleTextIsCutBetweenEscapes)
{
	N()->Client_GetInfo(0)->m_OutPack.Clear();
	N()->Net_SendConsoleText(0, "");
	EXPECT_EQ(N()->Client_GetInfo(0)->m_OutPack.m_Len, 0);
	N()->Net_SendConsoleText(0, CStr(std::string(300, '"').c_str()));
	std::string Body;
	for (int i = 0; i < (CNetMsg::MAX_DATA - 8) / 2; i++)
		Body += "\\\"";
	EXPECT_EQ(Replies(), (std::vector<std::string> {"echo(\"" + Body + "\")"}));
	N()->Net_SendConsoleText(0, CStr(("a" + std::string(300, '"')).c_str()));
	Body = "a";
	for (int i = 0; i < (CNetMsg::MAX_DATA - 9) / 2; i++)
		Body += "\\\"";
	EXPECT_EQ(Replies(), (std::vector<std::string> {"echo(\"" + Body + "\")"}));
}

TEST_F(ServerNetMessages, PlayerObjectKeysReachTheClientsRegistry)
{
	const int iObj = NetProbe(4.0f);
	const int iGame = N()->Object_FindTarget("__GAMECONTROL__");
	N()->Player_SetObject(N()->Client_GetPlayer(0), iObj);
	N()->Client_SetUpdateFlags(0, 0x10);
	Pump({m_spClient}, 4);
	CRegistry* pReg = m_spClient->Registry_GetChild(0);
	ASSERT_NE(pReg, nullptr);
	EXPECT_EQ(pReg->GetValuei("PLAYEROBJ", -1), iObj);
	EXPECT_EQ(pReg->GetValuei("GAMEOBJ", -1), iGame);
	EXPECT_EQ(m_spClient->Player_GetLocalObject(), iObj);
}

TEST_F(ServerNetMessages, EveryTruncationOfEachMessageTypeIsHandled)
{
	std::vector<CNetMsg> lMsgs;
	lMsgs.push_back(Str2(2, "NAME", "Bob"));
	lMsgs.push_back(Str2(19, "pw", "echo(\"x\")"));
	lMsgs.push_back(Str2(23, "RATE", "8000", 0));
	lMsgs.push_back(Str2(26, "hi", nullptr, 0));
	CControlFrame Frame;
	Frame.AddCmdHeader(3, 0, 10);
	lMsgs.push_back(Frame);
	lMsgs.push_back(CNetMsg(27));
	lMsgs.push_back(CNetMsg(17));
	N()->Registry_GetServer()->SetKey("RCON_PASSWORD", "pw");
	for (const CNetMsg& Whole : lMsgs)
		for (int n = 0; n <= Whole.m_MsgSize; n++)
		{
			CNetMsg Cut = Whole;
			Cut.m_MsgSize = uint8(n);
			try
			{
				Send(0, Cut);
			}
			catch (CCException&)
			{
				// A short message is refused with an exception; Net_Refresh ends that
				// connection.
			}
			ASSERT_TRUE(N()->Client_Exists(0)) << int(Whole.m_MsgType) << " " << n;
		}
}

TEST_F(ServerNetMessages, PutMsgExTestsStateFrameGapAndTheVisibleSet)
{
	N()->Client_GetInfo(0)->m_OutPack.Clear();
	const uint8 lPVS[2] = {0x04, 0x01}; // bits 2 and 8
	N()->Client_SetPVS(0, lPVS);
	N()->Client_SetFrameGap(0, 5);
	CNetMsg Msg(CWorld_ClientCore::WNET_STATUSBARINFO);
	const struct
	{
		int m_Bit, m_State, m_Limit;
		bool m_bSent;
	} lCases[] = {{2, -1, -1, true}, {3, -1, -1, false}, {8, 3, 5, true}, {-1, 1, -1, false}, {-1, -1, 4, false},
		{-1, 3, -1, true}, {-1, 0, -1, false}};
	for (const auto& Case : lCases)
	{
		N()->Client_GetInfo(0)->m_OutPack.Clear();
		EXPECT_TRUE(N()->Net_PutMsgEx(0, Msg, Case.m_Bit, Case.m_State, Case.m_Limit));
		EXPECT_EQ(PackTypes(0).size(), Case.m_bSent ? 1u : 0u) << Case.m_Bit << " " << Case.m_State << " " << Case.m_Limit;
	}
	N()->Client_SetPVS(0, nullptr);
	EXPECT_TRUE(N()->Net_PutMsgEx(7, Msg, -1, -1, -1)); // a free slot
}

// With the client variable "SHOWUPDATETIME" the client is sent one line of the three
// times of each game frame made for it.
TEST_F(ServerNetMessages, UpdateTimesGoToTheClientThatAsksForThem)
{
	const std::regex Line("Client Update, PVS [0-9]+\\.[0-9][0-9] ms, Enum PVS [0-9]+\\.[0-9][0-9] ms, Compare [0-9]+\\.[0-9][0-9] ms");
	// The lines of a tick that asks for a frame.
	auto Tick = [&] {
		N()->Simulate();
		const std::vector<std::string> l = Replies();
		return std::count_if(l.begin(), l.end(), [&](const std::string& _s) { return std::regex_search(_s, Line); });
	};
	EXPECT_EQ(Tick(), 0);
	Vars()->SetKeyi("SHOWUPDATETIME", 1);
	EXPECT_EQ(Tick(), 1);
	EXPECT_EQ(Tick(), 1);
	Vars()->SetKeyi("SHOWUPDATETIME", 0);
	EXPECT_EQ(Tick(), 0);
}
