// Ambient sound objects (random plays and their intervals, interval keys, deferred
// spawn, the waiting debug line), the relay to children, and the position markers.
#include "MessageRecorder.h"

#include "MMisc.h"

using namespace NSysTest;

namespace
{
// A fixture for ambient sounds, and the base of the relay tests. The recorder keeps its list and
// its suicide index in static members, which outlive a test, so SetUp resets both once the base
// class has built the world.
class SysSound : public CSystemWorld
{
public:
	typedef CWObject_MsgRecorder R;
	void SetUp() override
	{
		CSystemWorld::SetUp();
		R::ms_lReceived.clear();
		R::ms_iSuicide = 0;
	}
	// The ticks at which the sound was played from tick _From on, over _nTicks ticks.
	std::vector<int> PlayTicks(int _iSound, int _nTicks)
	{
		// The log is emptied first, so the result covers this window only. It stays filled after
		// the return, and callers may still look at its last entry.
		m_spSys->m_lSounds.clear();
		for (int i = 0; i < _nTicks; i++)
			S()->Simulate();
		std::vector<int> l;
		for (const CSysServer::CSound& Sound : m_spSys->m_lSounds)
			if (Sound.m_iSound == _iSound)
				l.push_back(Sound.m_Tick);
		return l;
	}
};
// An empty subclass: the relay tests get a suite name of their own but keep the same reset.
class SysRelay : public SysSound
{
};
} // namespace

TEST_F(SysSound, RandomSoundPlaysWithinItsIntervals)
{
	const int iSound = S()->GetMapData()->GetResourceIndex_Sound("Birds");
	// PlayTicks filters by this index, so the test stops here if the name does not resolve to a
	// positive one.
	ASSERT_GT(iSound, 0);
	for (uint32 Seed : {1u, 77u, 4242u})
	{
		MRTC_SRand(Seed);
		// Taken before the spawn, so that the first play is measured from the tick in which the
		// object was made.
		const int Start = S()->GetGameTick();
		const int iObj = Spawn("Sound", {{"ORIGIN", "1 2 3"}, {"RANDOMSOUND1_SOUND", "Birds"}});
		CWObject_Sound* pSound = As<CWObject_Sound>(iObj);
		ASSERT_TRUE(pSound);
		// The defaults when no time keys are given. At 20 ticks a second (MAXTIME 2 is stored as
		// 40 in the next test) they are just under 60 and 30 seconds.
		EXPECT_EQ(pSound->m_lRandomMax[1], 1199);
		EXPECT_EQ(pSound->m_lRandomMin[1], 599);
		EXPECT_EQ(pSound->m_ClientFlags & (CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH), 0u);
		const std::vector<int> lTicks = PlayTicks(iSound, 5000);
		// Even the slowest run gives four plays: the first after at most 1200 ticks and three more
		// at most 1199 apart make 4797, which is below 5000.
		ASSERT_GE(lTicks.size(), 4u) << Seed;
		// The first play may come after a single tick; the minimum of 599 applies only between two
		// plays.
		EXPECT_GE(lTicks[0] - Start, 1) << Seed;
		EXPECT_LE(lTicks[0] - Start, 1200) << Seed;
		for (size_t i = 1; i < lTicks.size(); i++)
		{
			EXPECT_GE(lTicks[i] - lTicks[i - 1], 599) << Seed;
			EXPECT_LE(lTicks[i] - lTicks[i - 1], 1199) << Seed;
		}
		EXPECT_EQ(m_spSys->m_lSounds.back().m_Pos, CVec3Dfp32(1, 2, 3));
		EXPECT_EQ(pSound->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
		// PlayTicks tells plays apart by sound, not by object, so an object left alive would mix
		// its plays into the next seed's list.
		S()->Object_Destroy(iObj);
	}
}

TEST_F(SysSound, IntervalKeysAndSpawn)
{
	const struct
	{
		CKeyList m_lKeys;
		// The keys are stored without limits: 0.07 seconds is 1.4 ticks and is kept as 1, and -3
		// seconds is kept as -60.
		int m_StoredMax, m_StoredMin; // as read, in ticks
		// The spawn raises the minimum to at least 1 and the maximum to at least the minimum. So
		// 40 and 100 become 100 and 100, while 1 and -60 become 1 and 1.
		int m_Max, m_Min;             // after the spawn
	} lCases[] = {
		{{{"RANDOMSOUND0_SOUND", "Birds"}, {"RANDOMSOUND0_MINTIME", "0"}}, 1199, 0, 1199, 1},
		{{{"RANDOMSOUND0_SOUND", "Birds"}, {"RANDOMSOUND0_MAXTIME", "2"}, {"RANDOMSOUND0_MINTIME", "5"}}, 40, 100, 100, 100},
		{{{"RANDOMSOUND0_SOUND", "Birds"}, {"RANDOMSOUND0_MAXTIME", "0.07"}, {"RANDOMSOUND0_MINTIME", "-3"}}, 1, -60, 1, 1},
		// Only a set sound is limited.
		{{{"RANDOMSOUND0_MINTIME", "0"}}, 1199, 0, 1199, 0},
	};
	for (const auto& Case : lCases)
	{
		CKeyList lKeys = Case.m_lKeys;
		// Waiting holds the limiting back until OBJMSG_SPAWN, which lets the raw values be checked
		// first.
		lKeys.push_back({"WAITSPAWN", "1"});
		const int iObj = Spawn("Sound", lKeys);
		CWObject_Sound* pSound = As<CWObject_Sound>(iObj);
		ASSERT_TRUE(pSound);
		EXPECT_EQ(pSound->m_lRandomMax[0], Case.m_StoredMax);
		EXPECT_EQ(pSound->m_lRandomMin[0], Case.m_StoredMin);
		EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iObj), 1);
		EXPECT_EQ(pSound->m_lRandomMax[0], Case.m_Max);
		EXPECT_EQ(pSound->m_lRandomMin[0], Case.m_Min);
		// A second spawn changes nothing.
		EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iObj), 0);
	}
}

TEST_F(SysSound, WaitingAndVisibility)
{
	const uint32 Hidden = CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH;
	// What the spawn clears depends on the sound. With none, both flags stay; a SOUND makes the
	// object visible but still not refreshed; a random sound clears both, since its plays come
	// while the world is simulated. An object that does not wait never had them.
	const struct
	{
		CKeyList m_lKeys;
		uint32 m_Before; // client flags of the two after the keys
		uint32 m_After;  // ... after OBJMSG_SPAWN
	} lCases[] = {
		{{{"WAITSPAWN", "1"}}, Hidden, Hidden},
		{{{"WAITSPAWN", "1"}, {"SOUND", "Wind"}}, Hidden, CWO_CLIENTFLAGS_NOREFRESH},
		{{{"WAITSPAWN", "1"}, {"RANDOMSOUND2_SOUND", "Birds"}}, Hidden, 0},
		{{{"WAITSPAWN", "0"}, {"SOUND1", "Wind"}}, 0, 0},
	};
	for (const auto& Case : lCases)
	{
		const int iObj = Spawn("Sound", Case.m_lKeys);
		CWObject_Sound* pSound = As<CWObject_Sound>(iObj);
		ASSERT_TRUE(pSound);
		EXPECT_EQ(pSound->m_ClientFlags & Hidden, Case.m_Before);
		S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iObj);
		EXPECT_EQ(pSound->m_ClientFlags & Hidden, Case.m_After);
	}
	const int iLoop = Spawn("Sound", {{"SOUND", "Wind"}, {"SOUND1", "Rain"}});
	EXPECT_EQ(Obj(iLoop)->m_iSound[0], S()->GetMapData()->GetResourceIndex_Sound("Wind"));
	EXPECT_EQ(Obj(iLoop)->m_iSound[1], S()->GetMapData()->GetResourceIndex_Sound("Rain"));

	// The debug line of a waiting object.
	const int iWaiting = Spawn("Sound", {{"WAITSPAWN", "1"}});
	CStr Line;
	// The answer comes back through the data pointer: the handler writes into Line, and the size
	// passed along is that of a CStr.
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJSYSMSG_GETDEBUGSTRING, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
											CVec3Dfp32(0, 0, 0), &Line, int32(sizeof(CStr))),
				  iWaiting),
		1);
	EXPECT_EQ(Line, CStr("Waiting for spawn"));
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_MODEL_SETFLAGS, 5), iWaiting), 1);
	// The complement of the parameter is stored, so 5 becomes -6.
	EXPECT_EQ(Obj(iWaiting)->m_Data[3], ~5);
}

// ---------------------------------------------------------------------------------
// Relay and markers
// ---------------------------------------------------------------------------------
TEST_F(SysRelay, RelaysToChildrenInOrder)
{
	const int iRelay = Spawn("System");
	EXPECT_NE(Obj(iRelay)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	int liChild[3];
	for (int& i : liChild)
	{
		i = Recorder(S(), nullptr, CVec3Dfp32(0, 0, 0));
		ASSERT_TRUE(S()->Object_AddChild(iRelay, i));
	}
	// The hierarchy's order: the first child and then each next sibling.
	std::vector<int> lOrder;
	// Following the links keeps the expectation independent of where Object_AddChild inserts a
	// child. An index of 0 or less ends the chain.
	for (int i = Obj(iRelay)->m_iObjectChild; i > 0; i = Obj(i)->m_iObjectChildNext)
		lOrder.push_back(i);
	ASSERT_EQ(lOrder.size(), 3u);

	const int lMsgs[] = {OBJMSG_IMPULSE, OBJSYSMSG_SETMODEL, OBJMSG_SPAWN};
	for (int Msg : lMsgs)
	{
		R::ms_lReceived.clear();
		// The sender 2 has to reach the children unchanged, not replaced by the relay's own index.
		EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(Msg, 9, 4, 2), iRelay), 1);
		ASSERT_EQ(R::ms_lReceived.size(), 3u) << Msg;
		for (size_t i = 0; i < 3; i++)
		{
			EXPECT_EQ(R::ms_lReceived[i].m_iObj, lOrder[i]);
			EXPECT_EQ(R::ms_lReceived[i].m_Msg, Msg);
			EXPECT_EQ(R::ms_lReceived[i].m_Param0, 9);
			EXPECT_EQ(R::ms_lReceived[i].m_iSender, 2);
		}
	}
	// Any other message is not relayed.
	R::ms_lReceived.clear();
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, 1), iRelay);
	EXPECT_TRUE(R::ms_lReceived.empty());

	// A child that destroys itself ends the relay.
	R::ms_iSuicide = lOrder[1];
	R::ms_lReceived.clear();
	S()->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1), iRelay);
	// The middle child still records the impulse, which makes two entries; the third child gets
	// none.
	ASSERT_EQ(R::ms_lReceived.size(), 2u);
	EXPECT_EQ(R::ms_lReceived[1].m_iObj, lOrder[1]);
}

TEST_F(SysRelay, Markers)
{
	CWObject* pStart = Obj(Spawn("Info_Player_Start"));
	// Without a TEAM key the slot holds -1, which keeps "no team" apart from team 0.
	EXPECT_EQ(pStart->m_Data[0], -1);
	EXPECT_NE(pStart->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	EXPECT_EQ(Obj(Spawn("Info_Player_Start", {{"TEAM", "2"}}))->m_Data[0], 2);

	CWObject* pDest = Obj(Spawn("Info_Teleport_Destination", {{"ORIGIN", "1 1 1"}}));
	EXPECT_NE(pDest->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);

	const int iPoint = Spawn("Info_Intermission", {{"ORIGIN", "5 6 7"}, {"TEAM", "1"}});
	EXPECT_EQ(Obj(iPoint)->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE, 0u);
	// Unlike an object with NOUPDATE, this marker has to reach the client, so its position and
	// team are read from the client's copy.
	CWObject_Client* pCopy = Copy(iPoint);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(pCopy->m_LinkedPos.GetRow(3), CVec3Dfp32(5, 6, 7));
	EXPECT_EQ(pCopy->m_Data[0], 1);
}
