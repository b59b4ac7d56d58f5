// Players: the table's slots and their reuse, the link between a player and its
// object with the keys it sets, the look-ups and the spawning of a player's object.
#include "ServerTestSupport.h"

using namespace NServerTest;

namespace
{
// Adds a filter over the shared event log, so that a test can compare the player number keys and
// their order exactly, whatever else the same call records.
class ServerPlayers : public ServerWorld
{
public:
	std::vector<std::string> PlayerNrEvents()
	{
		std::vector<std::string> l;
		// Copies the matches in log order and leaves the log as it is. A test that wants the keys
		// of one call alone clears Events() before that call.
		for (const std::string& e : Events())
			if (e.find("key PLAYERNR=") != std::string::npos)
				l.push_back(e);
		return l;
	}
};
} // namespace

TEST_F(ServerPlayers, AFreedSlotIsHandedOutAgainAsANewRecord)
{
	const int p0 = S()->Player_Create(), p1 = S()->Player_Create();
	EXPECT_EQ(p0, 0);
	EXPECT_EQ(p1, 1);
	EXPECT_TRUE(S()->Player_IsValid(p0));
	// Marks the old record: a queue that is not null after the second Player_Create shows that the
	// slot was filled anew and not merely flagged as in use.
	S()->Player_Get(p0)->m_spCmdQueue = nullptr;
	S()->Player_Destroy(p0);
	EXPECT_TRUE(m_Log.Has("Destroying player..."));
	EXPECT_FALSE(S()->Player_IsValid(p0));
	// The number counts the slots of the table and not the players in use. It stays 2 after the
	// destruction and again after the reuse of slot 0.
	EXPECT_EQ(S()->Player_GetNum(), 2);
	EXPECT_EQ(S()->Player_Create(), p0);
	EXPECT_NE(S()->Player_Get(p0)->m_spCmdQueue.Get(), nullptr);
	EXPECT_EQ(S()->Player_Get(p0)->m_Flags, CWorld_ServerCore::PLAYER_INUSE);
	EXPECT_EQ(S()->Player_GetObjectIndex(p0), -1);
	EXPECT_EQ(S()->Player_GetNum(), 2);
	EXPECT_EQ(S()->Player_Get(5), nullptr);
	EXPECT_FALSE(S()->Player_IsValid(-1));
	EXPECT_EQ(S()->Player_GetControlFrame(p1), &S()->Player_Get(p1)->m_ControlFrame);
	EXPECT_EQ(S()->Player_GetControlFrame(7), nullptr);
}

TEST_F(ServerPlayers, MovingAPlayerTellsTheOldObjectFirstAndThenTheNew)
{
	const int iGame = Probe("__GAMECONTROL__");
	const int a = Probe(), b = Probe();
	const int iPlayer = S()->Player_Create();
	const int iClient = S()->AddClient(iPlayer);
	S()->Player_SetObject(iPlayer, a);
	// 0x03 is PLAYER_INUSE together with the flag that says the player has an object.
	EXPECT_EQ(S()->Player_Get(iPlayer)->m_Flags, 0x03);
	EXPECT_EQ(S()->Player_GetObject(iPlayer), S()->Object_Get(a));
	// Drops the keys of the first assignment, so that the comparison below sees the move from a to
	// b alone.
	Events().clear();
	S()->Player_SetObject(iPlayer, b);
	EXPECT_EQ(PlayerNrEvents(), (std::vector<std::string>{std::to_string(a) + " key PLAYERNR=-1", std::to_string(b) + " key PLAYERNR=0"}));
	EXPECT_EQ(S()->Player_GetObjectIndex(iPlayer), b);
	EXPECT_EQ(S()->Player_FindByObject(b), iPlayer);
	EXPECT_EQ(S()->Player_FindByObject(a), -1);
	CRegistry* pNetReg = S()->Registry_GetClientNetReg(iClient, 0);
	EXPECT_EQ(pNetReg->GetValuei("PLAYEROBJ"), b);
	EXPECT_EQ(pNetReg->GetValuei("GAMEOBJ"), iGame);
	EXPECT_EQ(S()->Player_GetClient(iPlayer), iClient);
}

TEST_F(ServerPlayers, AMissingObjectClearsTheObjectFlagAndKeepsTheIndex)
{
	const int a = Probe();
	const int iPlayer = S()->Player_Create();
	const int iClient = S()->AddClient(iPlayer);
	S()->Player_SetObject(iPlayer, a);
	// No object has index 50 here. The call still stores the index and sends it to the client, but
	// the object flag goes.
	S()->Player_SetObject(iPlayer, 50);
	EXPECT_EQ(S()->Player_Get(iPlayer)->m_Flags, CWorld_ServerCore::PLAYER_INUSE);
	EXPECT_EQ(S()->Player_GetObjectIndex(iPlayer), 50);
	EXPECT_EQ(S()->Registry_GetClientNetReg(iClient, 0)->GetValuei("PLAYEROBJ"), 50);
	// Without the flag there is no object, even when the index names one.
	S()->Player_Get(iPlayer)->m_iObject = a;
	EXPECT_EQ(S()->Player_GetObject(iPlayer), nullptr);
	// Clearing the object says so on the client too; no game object is named then.
	S()->Player_SetObject(iPlayer, -1);
	EXPECT_EQ(S()->Registry_GetClientNetReg(iClient, 0)->GetValuei("PLAYEROBJ"), -1);
	EXPECT_EQ(S()->Registry_GetClientNetReg(iClient, 0)->FindChild("GAMEOBJ"), nullptr);
}

TEST_F(ServerPlayers, AnInvalidPlayerNumberIsRefusedByTheIndexLookUp)
{
	std::string Message;
	// No player exists yet, so 0 is refused just as -1 is. The calls with player 3 below do not
	// throw: the look-ups answer null or -1.
	EXPECT_EQ(OperationOf([&] { S()->Player_GetObjectIndex(0); }, &Message), "Player_GetObjectIndex");
	EXPECT_EQ(Message, "Invalid player nr.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { S()->Player_GetObjectIndex(-1); }), "Invalid player nr.");
	EXPECT_EQ(S()->Player_GetObject(3), nullptr);
	EXPECT_EQ(S()->Player_GetClient(3), -1);
	EXPECT_NO_THROW(S()->Player_SetObject(3, 1));
	EXPECT_NO_THROW(S()->Player_Destroy(3));
}

TEST_F(ServerPlayers, SpawningGivesThePlayerANewObjectAndDestroyingTakesItAway)
{
	const int iPlayer = S()->Player_Create();
	ASSERT_TRUE(S()->Player_SpawnObject(iPlayer, "SrvProbe", At(1, 2, 3)));
	// Kept for the log check after the second spawn. Object_Get on this index would prove nothing
	// if the new object got the same slot.
	const int iFirst = S()->Player_GetObjectIndex(iPlayer);
	EXPECT_NE(std::find(Events().begin(), Events().end(), std::to_string(iFirst) + " init 0 1"), Events().end());
	EXPECT_EQ(S()->Object_GetPosition(iFirst), CVec3Dfp32(1, 2, 3));
	ASSERT_TRUE(S()->Player_SpawnObject(iPlayer, "SrvProbe", At(0, 0, 0)));
	EXPECT_NE(S()->Player_GetObject(iPlayer), nullptr);
	EXPECT_NE(std::find(Events().begin(), Events().end(), std::to_string(iFirst) + " destroy"), Events().end());
	// A spawn that fails for an unknown class still costs the player its earlier object.
	EXPECT_FALSE(S()->Player_SpawnObject(iPlayer, "NoSuchThing", At(0, 0, 0)));
	EXPECT_EQ(S()->Player_GetObject(iPlayer), nullptr);

	ASSERT_TRUE(S()->Player_SpawnObject(iPlayer, "SrvProbe", At(0, 0, 0)));
	const int iObj = S()->Player_GetObjectIndex(iPlayer);
	// Takes away the object only. The player stays valid, so the spawn that follows succeeds.
	S()->Player_DestroyObject(iPlayer);
	EXPECT_EQ(S()->Object_Get(iObj), nullptr);
	EXPECT_EQ(S()->Player_GetObjectIndex(iPlayer), -1);
	ASSERT_TRUE(S()->Player_SpawnObject(iPlayer, "SrvProbe", At(0, 0, 0)));
	const int iLast = S()->Player_GetObjectIndex(iPlayer);
	// Destroying the player takes its object along and clears the flags, PLAYER_INUSE included.
	S()->Player_Destroy(iPlayer);
	EXPECT_EQ(S()->Object_Get(iLast), nullptr);
	EXPECT_EQ(S()->Player_Get(iPlayer)->m_Flags, 0);
}

TEST_F(ServerPlayers, MessagesReachAPlayerOnlyThroughItsClient)
{
	const int p0 = S()->Player_Create(), p1 = S()->Player_Create();
	// A client without a player. The message for p0, which has no client, must not end up here.
	S()->AddClient(-1);
	const int iClient = S()->AddClient(p1);
	EXPECT_FALSE(S()->Player_PrintMessage(p0, "alone"));
	EXPECT_TRUE(S()->Player_PrintMessage(p1, "hello"));
	// The text is logged under the client's index, and the single entry shows that the refused
	// message left nothing behind.
	EXPECT_EQ(S()->m_lConsoleTexts, std::vector<std::string>{std::to_string(iClient) + " hello"});
}
