// Triggers: the volume test and the impulses to the targets, firing by message, the
// volume keys and their errors, the teleport's random destinations, effects, blocked
// destinations and failures, the game messages of the change-world, map-exit and
// checkpoint triggers, the transit zone at spawn, and the saved forms.
#include "MessageRecorder.h"

#include "MMisc.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// A fixture that puts trigger volumes and recorders into a simulated world. Recorders stand in for
// players, targets, blockers and the game object, and the tests read what they received from one
// static list.
class SysTrigger : public CSystemWorld
{
public:
	typedef CWObject_MsgRecorder R;

	void SetUp() override
	{
		CSystemWorld::SetUp();
		R::ms_lReceived.clear();
		R::ms_iSuicide = 0;
		// A leftover index could match an object of the next test and make it step aside unasked.
		R::ms_iStepAside = 0;
	}
	// A player (object flags PLAYER) at _Pos: a recorder with a box.
	int Player(const CVec3Dfp32& _Pos, int _IntersectFlags = 0)
	{
		const int iObj = Recorder(S(), nullptr, _Pos);
		// The object flags decide which triggers react to the player. The intersect flags decide
		// what blocks it when it is placed, so the default of 0 lets nothing stand in its way.
		GiveBox(S(), iObj, OBJECT_FLAGS_PLAYER, _IntersectFlags);
		return iObj;
	}
	// The game object, a recorder named "__GAMECONTROL__".
	int Game() { return Recorder(S(), "__GAMECONTROL__", CVec3Dfp32(0, 0, -500)); }
	// A trigger of the class whose volume is the world sub-model 1 (a box of half-size
	// 8 at the origin), with the keys given after it.
	int Volume(const char* _pClass, const CKeyList& _lKeys = {})
	{
		CKeyList lKeys = {{"BSPMODELINDEX", "1"}};
		lKeys.insert(lKeys.end(), _lKeys.begin(), _lKeys.end());
		return Spawn(_pClass, lKeys);
	}
	void Ticks(int _n)
	{
		for (int i = 0; i < _n; i++)
			S()->Simulate();
	}
	template <class T>
	std::vector<uint8> Saved(T* _pObj)
	{
		return NTestSupport::WrittenBytes([&](CCFile* _pF) { _pObj->OnSave(_pF, S()->GetMapData()); });
	}
	// Every truncation of a saved form throws.
	template <class T>
	void ExpectTruncationsThrow(const std::vector<uint8>& _lBytes)
	{
		// The full length is left out because it has to load. A cut of just the last byte must
		// throw too, so OnLoad has to read the form to its end. Each cut gets a new object, so no
		// half-read state is carried over.
		for (size_t n = 0; n < _lBytes.size(); n++)
		{
			std::vector<uint8> lCut(_lBytes.begin(), _lBytes.begin() + std::ptrdiff_t(n));
			TPtr<T> spCut = new T;
			EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }), CCException) << n;
		}
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// The volume test and firing
// ---------------------------------------------------------------------------------
TEST_F(SysTrigger, PlayerInsideFiresEveryTick)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(300, 0, 0));
	// MODE arrives as the first parameter of the impulse, and ACTIVE lets the trigger fire from
	// its own volume test without a message.
	const int iTrigger = Volume("Trigger", {{"TRIGGEROBJECTS", "PLAYER"}, {"MODE", "5"}, {"ACTIVE", "1"}, {"TARGET", "door"}});
	ASSERT_GT(iTrigger, 0);
	const int iInside = Player(CVec3Dfp32(0, 0, 4));
	const int iOutside = Player(CVec3Dfp32(100, 0, 0));
	// Not a player: does not fire it.
	const int iOther = Recorder(S(), nullptr, CVec3Dfp32(0, 4, 0));
	// It stands inside the volume, so only its object flags can keep it from firing the trigger.
	GiveBox(S(), iOther, OBJECT_FLAGS_CHARACTER, 0);
	(void)iOutside;

	Ticks(10);
	const std::vector<R::CReceived> lImpulses = R::Of(OBJMSG_IMPULSE);
	// One impulse for each of the ten ticks. The player outside or the character would add more if
	// either counted.
	ASSERT_EQ(lImpulses.size(), 10u);
	for (const R::CReceived& r : lImpulses)
	{
		EXPECT_EQ(r.m_iObj, iDoor);
		EXPECT_EQ(r.m_Param0, 5);
		EXPECT_EQ(r.m_Param1, 0);
		EXPECT_EQ(r.m_iSender, iInside);
	}
	// An active trigger has to stay refreshed, as it tests its volume on each tick.
	EXPECT_EQ(Obj(iTrigger)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

TEST_F(SysTrigger, DefaultsAndFiringByMessage)
{
	const int iDoor = Recorder(S(), "door", CVec3Dfp32(300, 0, 0));
	const int iTrigger = Volume("Trigger", {{"TARGET", "door"}});
	CWObject_Trigger* pTrigger = As<CWObject_Trigger>(iTrigger);
	ASSERT_TRUE(pTrigger);
	EXPECT_EQ(pTrigger->m_TriggerObjects, OBJECT_FLAGS_CHARACTER);
	// The notify flags follow the trigger objects, here the default of characters.
	EXPECT_EQ(pTrigger->m_IntersectNotifyFlags, OBJECT_FLAGS_CHARACTER);
	EXPECT_EQ(pTrigger->m_bActive, 0);
	// NOREFRESH is not set yet; an inactive trigger gets it only at its first refresh, which is
	// checked further down.
	EXPECT_EQ(pTrigger->m_ClientFlags, uint32(CWO_CLIENTFLAGS_NOUPDATE));
	ASSERT_EQ(pTrigger->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pTrigger->m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_PHYSMODEL);
	// The world sub-model is also entered as model 0, and the primitive points to it. A volume
	// from MODEL differs in this.
	EXPECT_EQ(pTrigger->m_PhysState.m_Prim[0].m_iPhysModel, pTrigger->m_iModel[0]);
	EXPECT_EQ(pTrigger->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION);
	EXPECT_EQ(pTrigger->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_TRIGGER);
	EXPECT_EQ(pTrigger->m_PhysState.m_ObjectIntersectFlags, 0);
	EXPECT_GE(pTrigger->GetVisBoundBox().m_Max.x, 8.0f);

	// An inactive trigger is fired by message 3 only, with the first parameter as the
	// sender, and stops being refreshed at its first refresh.
	Player(CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, 7), iTrigger), 0);
	Ticks(3);
	const std::vector<R::CReceived> lImpulses = R::Of(OBJMSG_IMPULSE);
	// Three ticks with a player inside add nothing to the one impulse that the message caused.
	ASSERT_EQ(lImpulses.size(), 1u);
	EXPECT_EQ(lImpulses[0].m_iObj, iDoor);
	EXPECT_EQ(lImpulses[0].m_iSender, 7);
	EXPECT_EQ(lImpulses[0].m_Param0, 0);
	EXPECT_NE(pTrigger->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);

	// Without TARGET nothing is sent.
	const int iMute = Volume("Trigger", {{"ACTIVE", "1"}, {"TRIGGEROBJECTS", "PLAYER"}});
	// Cleared so that the check below sees only what the mute trigger sends.
	R::ms_lReceived.clear();
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, 7), iMute);
	Ticks(2);
	EXPECT_TRUE(R::ms_lReceived.empty());
}

TEST_F(SysTrigger, VolumeKeysWarnOrThrow)
{
	// A world sub-model the map does not have throws; the world server reports the key.
	S()->GetMapData()->SetWorld("Maps\\Missing.xmp");
	CWObject* pTrigger = Obj(Spawn("Trigger"));
	ASSERT_TRUE(pTrigger);
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey("BSPMODELINDEX", "1");
	std::string Message;
	// Calling OnEvalKey directly lets the exception reach the test. When the key goes through
	// Spawn, as in the next call, the world server catches it and writes a console line instead.
	EXPECT_EQ(NServerTest::OperationOf([&] { pTrigger->OnEvalKey(spKey); }, &Message), "OnEvalKey");
	EXPECT_EQ(Message, "Failed to acquire world-model.");
	Volume("Trigger");
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::Object_EvalRegistry) Exception in OnEvalKey(\"BSPMODELINDEX\", \"1\"), class CWObject_Trigger."));
	// The level with sub-model 1 has to be back before the table, whose last row needs that volume
	// to load.
	S()->GetMapData()->SetWorld("Maps\\Level01.xmp");

	// The first two rows fail on the model itself, missing or without physics. The last two use a
	// valid volume and fail because the server refuses the physics state.
	const struct
	{
		CKeyList m_lKeys;
		bool m_bRefuse;
		// The expected literals are split after \xA7 because a hex escape takes in every hex digit
		// that follows, and c, f, 8 and 0 are all hex digits.
		const char* m_pLine;
	} lCases[] = {
		{{{"MODEL", "Missing"}}, false, "\xA7" "cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index."},
		{{{"MODEL", "Plain"}}, false, "\xA7" "cf80WARNING (CWObject_Model::Model_SetPhys): Model was not a physics-model."},
		{{{"PHYSMODEL", "Box"}}, true, "\xA7" "cf80WARNING: Unable to set model physics state."},
		{{{"BSPMODELINDEX", "1"}}, true, "\xA7" "cf80WARNING: Unable to set trigger physics state."},
	};
	for (const auto& Case : lCases)
	{
		m_spSys->m_bRefusePhysics = Case.m_bRefuse;
		// These failures only warn: the object is still created and has a valid index.
		EXPECT_GT(Spawn("Trigger", Case.m_lKeys), 0) << Case.m_pLine;
		EXPECT_TRUE(ConsoleHas(Case.m_pLine)) << Case.m_pLine;
	}
	m_spSys->m_bRefusePhysics = false;
	// A named model is the volume but not model 0.
	CWObject* pModel = Obj(Spawn("Trigger", {{"MODEL", "Box"}}));
	ASSERT_EQ(pModel->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pModel->m_PhysState.m_Prim[0].m_iPhysModel, ModelIndex("Box"));
	// A volume from a named model has no physics flags, whereas the world sub-model sets
	// OBJECT_PHYSFLAGS_ROTATION.
	EXPECT_EQ(pModel->m_PhysState.m_PhysFlags, 0);
	EXPECT_EQ(pModel->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_TRIGGER);

}

// ---------------------------------------------------------------------------------
// Teleport
// ---------------------------------------------------------------------------------
TEST_F(SysTrigger, TeleportPicksEachDestinationAboutHalfTheTime)
{
	// Both destinations share one target name, which leaves the teleport a choice to make on each
	// firing.
	const int iA = Spawn("Info_Teleport_Destination", {{"ORIGIN", "200 0 0"}, {"TARGETNAME", "dest"}});
	const int iB = Spawn("Info_Teleport_Destination", {{"ORIGIN", "0 200 0"}, {"TARGETNAME", "dest"}});
	// The two flag words are combined with AND, so the result is nonzero only if both markers have
	// the flag.
	EXPECT_NE(Obj(iA)->m_ClientFlags & Obj(iB)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	const int iPort = Volume("Trigger_Teleport", {{"TARGET", "dest"}, {"TELEPORT_SILENT", ""}});
	const int iTraveller = Player(CVec3Dfp32(0, 0, 4));
	// A fixed seed makes the counts below the same on every run.
	MRTC_SRand(1234);
	int nA = 0, nB = 0;
	for (int i = 0; i < 200; i++)
	{
		// Each teleport takes the traveller out of the volume, and one that is not inside is not
		// moved, so it is put back before each round.
		ASSERT_TRUE(S()->Object_SetPosition_2(iTraveller, NServerTest::At(0, 0, 4), true));
		EXPECT_EQ(S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, iTraveller), iPort), 0);
		const CVec3Dfp32 At = Obj(iTraveller)->m_LinkedPos.GetRow(3);
		// The pose relative to the teleport is kept: 4 above the destination.
		if ((At - CVec3Dfp32(200, 0, 4)).LengthSqr() < 1e-6f)
			nA++;
		else if ((At - CVec3Dfp32(0, 200, 4)).LengthSqr() < 1e-6f)
			nB++;
	}
	EXPECT_EQ(nA + nB, 200);
	// With an even choice the mean is 100 of 200 and the standard deviation about 7, so a count of
	// 70 or less would be more than four deviations off.
	EXPECT_GT(nA, 70);
	EXPECT_GT(nB, 70);
	// Silent: no explosion, no sounds, no looping sound.
	EXPECT_TRUE(m_spSys->m_lSounds.empty());
	EXPECT_EQ(Obj(iPort)->m_iSound[0], 0);
	// The test world has no Explosion2, so trying to create one would leave this warning. Its
	// absence shows that no attempt was made.
	EXPECT_FALSE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::Object_Create) Could not find a class or template named Explosion2."));

	// An object that is not inside stays where it is.
	ASSERT_TRUE(S()->Object_SetPosition_2(iTraveller, NServerTest::At(50, 0, 0), true));
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, iTraveller), iPort);
	EXPECT_EQ(Obj(iTraveller)->m_LinkedPos.GetRow(3), CVec3Dfp32(50, 0, 0));
}

TEST_F(SysTrigger, TeleportEffectsAndPose)
{
	const int iDest = Spawn("Info_Teleport_Destination", {{"ORIGIN", "200 0 0"}, {"ANGLE", "90"}, {"TARGETNAME", "dest"}});
	const int iPort = Volume("Trigger_Teleport", {{"ORIGIN", "0 0 0"}, {"TARGET", "dest"}});
	const int iTraveller = Player(CVec3Dfp32(4, 0, 0));
	CMapData* pMapData = S()->GetMapData();
	EXPECT_EQ(Obj(iPort)->m_iSound[0], pMapData->GetResourceIndex_Sound("TELEPORT3"));
	// The inside message moves the object named by its first parameter, just as the fire message
	// does in the other tests.
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_INSIDE, iTraveller), iPort);

	// 4 along the teleport's x becomes 4 along the destination's x, turned with it.
	const CMat4Dfp32& Pos = Obj(iTraveller)->m_LinkedPos;
	const CMat4Dfp32& Dest = Obj(iDest)->m_LinkedPos;
	// Makes sure that the destination really is turned a quarter: its x axis lies along world y,
	// in either direction. Otherwise the checks below would also pass for a teleport that ignores
	// rotation.
	ASSERT_NEAR(std::fabs(Dest.k[0][1]), 1.0f, 1e-5f);
	for (int c = 0; c < 3; c++)
	{
		// Row 3 is the position and row 0 the x axis. The offset of 4 is carried over to the
		// turned axis, so the traveller ends 4 away from (200,0,0) along y, not at (204,0,0).
		EXPECT_NEAR(Pos.k[3][c], Dest.k[3][c] + 4.0f * Dest.k[0][c], 1e-4f) << c;
		EXPECT_NEAR(Pos.k[0][c], Dest.k[0][c], 1e-5f) << c;
	}
	// Here the same warning is the proof that the explosion was asked for.
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::Object_Create) Could not find a class or template named Explosion2."));
	ASSERT_EQ(m_spSys->m_lSounds.size(), 2u);
	EXPECT_EQ(m_spSys->m_lSounds[0].m_iSound, pMapData->GetResourceIndex_Sound("TELEPORT1"));
	// The first sound comes from the teleport's own origin, not from the traveller's old place at
	// (4,0,0). The second comes from where the traveller arrives.
	EXPECT_EQ(m_spSys->m_lSounds[0].m_Pos, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(m_spSys->m_lSounds[1].m_iSound, pMapData->GetResourceIndex_Sound("TELEPORT2"));
	EXPECT_EQ(m_spSys->m_lSounds[1].m_Pos, Pos.GetRow(3));

	// The class record asks the map for the explosion's class.
	EXPECT_EQ(CWObject_Trigger_Teleport::m_RuntimeClass.m_pfnOnIncludeClass, &CWObject_Trigger_Teleport::OnIncludeClass);
	// The plain trigger must not carry the teleport's hook, which belongs to that class record
	// alone.
	EXPECT_NE(CWObject_Trigger::m_RuntimeClass.m_pfnOnIncludeClass, &CWObject_Trigger_Teleport::OnIncludeClass);
	CWObject_Trigger_Teleport::OnIncludeClass(pMapData, S());
}

TEST_F(SysTrigger, BlockedDestination)
{
	Spawn("Info_Teleport_Destination", {{"ORIGIN", "200 0 0"}, {"TARGETNAME", "dest"}});
	const int iPort = Volume("Trigger_Teleport", {{"TARGET", "dest"}, {"TELEPORT_SILENT", "1"}});
	// The traveller's intersect flags match the blocker's object flags, and this is what makes the
	// destination count as occupied.
	const int iTraveller = Player(CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_PHYSOBJECT);
	const int iBlocker = Recorder(S(), nullptr, CVec3Dfp32(200, 0, 0));
	GiveBox(S(), iBlocker, OBJECT_FLAGS_PHYSOBJECT, 0);

	// A blocker that steps aside when told: the second try of the first placement fits.
	R::ms_iStepAside = iBlocker;
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, iTraveller), iPort);
	std::vector<R::CReceived> lInTheWay = R::Of(OBJMSG_TELEPORT_INTHEWAY);
	// A single message means that the retry right after it succeeded, and the arrival at exactly
	// (200,0,0) shows that no other placement was needed.
	ASSERT_EQ(lInTheWay.size(), 1u);
	EXPECT_EQ(lInTheWay[0].m_iObj, iBlocker);
	EXPECT_EQ(lInTheWay[0].m_iSender, iTraveller);
	EXPECT_EQ(Obj(iTraveller)->m_LinkedPos.GetRow(3), CVec3Dfp32(200, 0, 0));

	// One that stays: every try fails, the traveller stays and both positions are named.
	ASSERT_TRUE(S()->Object_SetPosition_2(iTraveller, NServerTest::At(0, 0, 0), true));
	ASSERT_TRUE(S()->Object_SetPosition_2(iBlocker, NServerTest::At(200, 0, 0), false));
	R::ms_iStepAside = 0;
	R::ms_lReceived.clear();
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, iTraveller), iPort);
	// The blocker is told again on each failed try, which makes three messages before the teleport
	// gives up.
	EXPECT_EQ(R::Of(OBJMSG_TELEPORT_INTHEWAY).size(), 3u);
	// The destination lies at z 0, so the z of 1.000 in the warning belongs to a raised placement
	// and not to the marker itself.
	const std::string Line = "\xA7" "cf80WARNING: Unable to teleport " + std::to_string(iTraveller) + " to (200.000,0.000,1.000).";
	EXPECT_TRUE(ConsoleHas(Line)) << Line;
	EXPECT_EQ(Obj(iTraveller)->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 0, 0));
}

// ---------------------------------------------------------------------------------
// Game messages
// ---------------------------------------------------------------------------------
TEST_F(SysTrigger, ChangeWorldSendsBothTexts)
{
	// The trigger's game messages go to the object of this name, so the recorder has to exist
	// before anything fires.
	const int iGame = Game();
	// No ACTIVE or TRIGGEROBJECTS key is given: this class starts active and reacts to players by
	// itself.
	const int iTrigger = Volume("Trigger_ChangeWorld", {{"WORLD", "Level02"}, {"TARGETNAME", "gate"}});
	Player(CVec3Dfp32(0, 0, 0));
	Ticks(2);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_GAME_CHANGEWORLD);
	ASSERT_EQ(l.size(), 2u); // it stays active
	EXPECT_EQ(l[0].m_iObj, iGame);
	EXPECT_EQ(l[0].m_Text0, "Level02");
	// The target name arrives in upper case, while the world name keeps its spelling.
	EXPECT_EQ(l[0].m_Text1, "GATE");
	EXPECT_EQ(l[0].m_iSender, -1);
	EXPECT_EQ(As<CWObject_Trigger>(iTrigger)->m_bActive, 1);

	// Waiting for its spawn: nothing, and the spawn itself does not fire it; without
	// a world name the text is empty, never null.
	const int iWaiting = Volume("Trigger_ChangeWorld", {{"WAITSPAWN", "1"}, {"TARGETNAME", "gate2"}, {"ORIGIN", "500 0 0"}});
	Player(CVec3Dfp32(500, 0, 0));
	R::ms_lReceived.clear();
	Ticks(2);
	S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iWaiting);
	// Two ticks give two messages from the first trigger. A third would mean that the waiting one
	// had fired as well.
	EXPECT_EQ(R::Of(OBJMSG_GAME_CHANGEWORLD).size(), 2u); // the first trigger only
	R::ms_lReceived.clear();
	// No tick runs after the list is cleared, so the first trigger cannot add to the count.
	S()->Message_SendToObject(CWObject_Message(OBJMSG_TRIGGER_FIRE, -1), iWaiting);
	ASSERT_EQ(R::Of(OBJMSG_GAME_CHANGEWORLD).size(), 1u);
	// m_bText0 records whether a pointer was passed at all, which the text alone cannot show: an
	// empty string and null would look alike.
	EXPECT_TRUE(R::Of(OBJMSG_GAME_CHANGEWORLD)[0].m_bText0);
	EXPECT_EQ(R::Of(OBJMSG_GAME_CHANGEWORLD)[0].m_Text0, "");
}

TEST_F(SysTrigger, MapExitFiresOnceAndNeedsItsOwnName)
{
	Game();
	const int iNameless = Volume("Trigger_MapExit");
	Player(CVec3Dfp32(0, 0, 0));
	Ticks(1);
	EXPECT_TRUE(ConsoleHas("(CWObject_Trigger_ChangeWorld::OnMessage) No targetname specified."));
	EXPECT_TRUE(R::Of(OBJMSG_GAME_MAPEXIT).empty());
	// A firing that fails for lack of a name does not use up the trigger's one shot.
	EXPECT_EQ(As<CWObject_Trigger>(iNameless)->m_bActive, 1);
	// The player still stands in this volume, so the nameless exit is removed before the named one
	// is tried.
	S()->Object_Destroy(iNameless);

	const int iExit = Volume("Trigger_MapExit", {{"TARGETNAME", "exit1"}});
	Ticks(3);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_GAME_MAPEXIT);
	// One message in three ticks, because the exit turns itself off once it has fired. The
	// change-world trigger above repeats on every tick.
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Text0, "EXIT1");
	EXPECT_FALSE(l[0].m_bText1);
	EXPECT_EQ(As<CWObject_Trigger>(iExit)->m_bActive, 0);
}

TEST_F(SysTrigger, CheckPointWaitsForItsSpawn)
{
	Game();
	const int iCheck = Volume("Trigger_CheckPoint", {{"WAITSPAWN", "1"}, {"SPAWNPOS", "start2"}, {"INDEX", "3"}});
	Player(CVec3Dfp32(0, 0, 0));
	Ticks(3);
	EXPECT_TRUE(R::Of(OBJMSG_GAME_CHECKPOINT).empty());
	S()->Message_SendToObject(CWObject_Message(OBJMSG_SPAWN), iCheck);
	Ticks(3);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_GAME_CHECKPOINT);
	// The player was inside all along, yet the count starts only with the spawn, and the three
	// ticks after it give one message, not three.
	ASSERT_EQ(l.size(), 1u);
	// SPAWNPOS keeps its case, unlike a target name, and INDEX travels as the second parameter.
	EXPECT_EQ(l[0].m_Text0, "start2");
	EXPECT_EQ(l[0].m_Param1, 3);
	EXPECT_EQ(l[0].m_iSender, -1);

	// Without a spawn position the pointer is null; an impulse fires it too.
	R::ms_lReceived.clear();
	// Made without a volume, so only a message can set it off.
	const int iPlain = Spawn("Trigger_CheckPoint", {{"ORIGIN", "900 0 0"}});
	S()->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1), iPlain);
	ASSERT_EQ(R::Of(OBJMSG_GAME_CHECKPOINT).size(), 1u);
	EXPECT_FALSE(R::Of(OBJMSG_GAME_CHECKPOINT)[0].m_bText0);
}

TEST_F(SysTrigger, TransitZoneAtSpawn)
{
	const int iZone = Spawn("Trigger_TransitZone", {{"ORIGIN", "16 32 0"}, {"TRANSITZONE_NAME", "Hall"}});
	// The zone name also becomes the object's name, in upper case, while the server is asked for
	// the zone as it was written.
	EXPECT_STREQ(Obj(iZone)->m_Name, "HALL");
	// With no object flags to match, no object can fire the zone by being inside it.
	EXPECT_EQ(As<CWObject_Trigger>(iZone)->m_TriggerObjects, 0);
	const int iNameless = Spawn("Trigger_TransitZone"); // no name: not asked for
	Obj(iZone)->OnSpawnWorld();
	Obj(iNameless)->OnSpawnWorld();
	// Both objects were told that the world has spawned, but only the named one leads to a
	// request.
	ASSERT_EQ(m_spSys->m_lTransitZones.size(), 1u);
	EXPECT_EQ(m_spSys->m_lTransitZones[0].first, "Hall");
	EXPECT_EQ(m_spSys->m_lTransitZones[0].second.GetRow(3), CVec3Dfp32(16, 32, 0));
}

// ---------------------------------------------------------------------------------
// Saved forms
// ---------------------------------------------------------------------------------
TEST_F(SysTrigger, SavedFormsRoundTrip)
{
	// The trigger's fields close its form: objects (int32), mode (int32), active
	// (int16); the teleport adds its flags (int32).
	CWObject_Trigger* pTrigger = As<CWObject_Trigger>(Spawn("Trigger", {{"TRIGGEROBJECTS", "PLAYER"}, {"MODE", "-2"}, {"ACTIVE", "1"}}));
	const std::vector<uint8> lTrigger = Saved(pTrigger);
	// Little-endian, ten bytes in all: 0x10 is OBJECT_FLAGS_PLAYER, FE FF FF FF is the mode -2,
	// and 1, 0 is the active flag. A change of order or width here breaks saves already written.
	const uint8 lTriggerTail[] = {0x10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0};
	ASSERT_GE(lTrigger.size(), sizeof(lTriggerTail));
	// Only the end is compared, because the inherited fields are written first and are not the
	// subject here.
	EXPECT_TRUE(std::equal(lTriggerTail, lTriggerTail + sizeof(lTriggerTail), lTrigger.end() - std::ptrdiff_t(sizeof(lTriggerTail))));
	// Created bare and given no keys, so the values checked below can only come from the load.
	TPtr<CWObject_Trigger> spTrigger = new CWObject_Trigger;
	ReadBytes(lTrigger, [&](CCFile* _pF) { spTrigger->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spTrigger->m_TriggerObjects, OBJECT_FLAGS_PLAYER);
	EXPECT_EQ(spTrigger->m_Mode, -2);
	EXPECT_EQ(spTrigger->m_bActive, 1);
	ExpectTruncationsThrow<CWObject_Trigger>(lTrigger);

	CWObject_Trigger_Teleport* pPort = As<CWObject_Trigger_Teleport>(Spawn("Trigger_Teleport", {{"TELEPORT_SILENT", ""}}));
	const std::vector<uint8> lPort = Saved(pPort);
	EXPECT_EQ(lPort.size(), lTrigger.size() + 4);
	const uint8 lFlags[] = {1, 0, 0, 0};
	EXPECT_TRUE(std::equal(lFlags, lFlags + 4, lPort.end() - 4));
	TPtr<CWObject_Trigger_Teleport> spPort = new CWObject_Trigger_Teleport;
	ReadBytes(lPort, [&](CCFile* _pF) { spPort->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spPort->m_TeleportFlags, CWO_TELEPORT_SILENT);
	ExpectTruncationsThrow<CWObject_Trigger_Teleport>(lPort);

	// TRANSITZONE_USE is stored in m_ZoneName, and the round trip shows that this name is saved
	// beyond the trigger's fields.
	CWObject_Trigger_TransitZone* pZone = As<CWObject_Trigger_TransitZone>(Spawn("Trigger_TransitZone", {{"TRANSITZONE_USE", "Cellar"}}));
	const std::vector<uint8> lZone = Saved(pZone);
	TPtr<CWObject_Trigger_TransitZone> spZone = new CWObject_Trigger_TransitZone;
	ReadBytes(lZone, [&](CCFile* _pF) { spZone->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spZone->m_ZoneName, CStr("Cellar"));
	ExpectTruncationsThrow<CWObject_Trigger_TransitZone>(lZone);

	CWObject_Trigger_ChangeWorld* pWorld = As<CWObject_Trigger_ChangeWorld>(Spawn("Trigger_ChangeWorld", {{"WORLD", "Level03"}}));
	const std::vector<uint8> lWorld = Saved(pWorld);
	TPtr<CWObject_Trigger_ChangeWorld> spWorld = new CWObject_Trigger_ChangeWorld;
	ReadBytes(lWorld, [&](CCFile* _pF) { spWorld->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spWorld->m_WorldName, CStr("Level03"));
	EXPECT_EQ(spWorld->m_TriggerObjects, OBJECT_FLAGS_PLAYER);
	ExpectTruncationsThrow<CWObject_Trigger_ChangeWorld>(lWorld);

	// Map exit and checkpoint save only the trigger's fields.
	CWObject_Trigger_MapExit* pExit = As<CWObject_Trigger_MapExit>(Spawn("Trigger_MapExit"));
	EXPECT_EQ(Saved(pExit).size(), lTrigger.size());
}
