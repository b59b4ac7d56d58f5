// The teleport controller (free child spots, the activator that is gone, a target that
// names nothing, the controller's own spot) and the point of interest (its physics
// state with the POI flag and its once-only answer).
#include "MessageRecorder.h"
#include "SystemObjectsSupport.h"

#include "WObj_Sys/WObj_LevelScripts.h"

using namespace NSysTest;
typedef CWObject_MsgRecorder R;

namespace
{
class TeleportAndPOI : public CSystemWorld
{
public:
	void SetUp() override
	{
		CSystemWorld::SetUp();
		// The list of received messages is static and outlives a test, so it is emptied here;
		// otherwise impulses from an earlier test would be counted.
		R::ms_lReceived.clear();
	}
	CWObject_TeleportController* Controller(const CVec3Dfp32& _Pos)
	{
		const std::string Origin = std::to_string(_Pos.k[0]) + " " + std::to_string(_Pos.k[1]) + " " + std::to_string(_Pos.k[2]);
		return As<CWObject_TeleportController>(Spawn("TeleportController", {{"ORIGIN", Origin}}));
	}
	// Sends the teleport message directly and returns the controller's answer. The target name
	// travels as the message's data pointer, which is not const, hence the cast; _iSender is the
	// object that $activator stands for.
	mint Teleport(CWObject_TeleportController* _pCtrl, const char* _pTarget, int _iSender)
	{
		CWObject_Message Msg(OBJMSG_TELEPORTCONTROLLER_TELEPORT, 0, 0, int16(_iSender));
		Msg.m_pData = const_cast<char*>(_pTarget);
		return _pCtrl->OnMessage(Msg);
	}
	// A character-sized occupier at _Pos.
	int Occupier(const CVec3Dfp32& _Pos)
	{
		const int iObj = Recorder(S(), nullptr, _Pos);
		// The box and the character flag are what make the spot count as taken; a plain recorder,
		// like the children themselves, does not block it.
		GiveBox(S(), iObj, OBJECT_FLAGS_CHARACTER, OBJECT_FLAGS_CHARACTER);
		return iObj;
	}
	// Three destinations at x = 100, 200, 300 made children of the controller.
	std::vector<int> Children(CWObject_TeleportController* _pCtrl)
	{
		std::vector<int> l;
		for (int i = 1; i <= 3; i++)
		{
			l.push_back(Recorder(S(), nullptr, CVec3Dfp32(100.0f * i, 0.0f, 0.0f)));
			S()->Object_AddChild(_pCtrl->m_iObject, l.back());
		}
		return l;
	}
};
} // namespace

TEST_F(TeleportAndPOI, AnActivatorThatIsGoneMovesNothing)
{
	CWObject_TeleportController* p = Controller(CVec3Dfp32(0, 0, 0));
	ASSERT_TRUE(p);
	const int iGone = Recorder(S(), "Gone", CVec3Dfp32(500, 0, 0));
	// The index was valid and now names no object. The controller must answer 1 without sending an
	// impulse or using the missing object.
	S()->Object_Destroy(iGone);
	EXPECT_EQ(Teleport(p, "$activator", iGone), 1);
	EXPECT_EQ(Teleport(p, "", iGone), 1);
	EXPECT_TRUE(R::Of(OBJMSG_IMPULSE).empty());
}

TEST_F(TeleportAndPOI, TheObjectGoesToTheFreeChild)
{
	CWObject_TeleportController* p = Controller(CVec3Dfp32(0, 0, 0));
	ASSERT_TRUE(p);
	const std::vector<int> l = Children(p);
	// With x = 100 and x = 300 taken, only the child at 200 is left, so the result is fixed
	// although the search starts at random.
	Occupier(CVec3Dfp32(100, 0, 20));
	Occupier(CVec3Dfp32(300, 0, 20));
	const int iMover = Recorder(S(), "Mover", CVec3Dfp32(0, 500, 0));
	for (int Round = 0; Round < 4; Round++) // whatever the random start
	{
		R::ms_lReceived.clear();
		// Put back every round, since the round before left the mover at the destination and a
		// teleport that did nothing would look like a success.
		S()->Object_SetPosition(iMover, CVec3Dfp32(0, 500, 0));
		EXPECT_EQ(Teleport(p, "Mover", 0), 1);
		EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(200, 0, 0));
		const std::vector<R::CReceived> lImp = R::Of(OBJMSG_IMPULSE);
		ASSERT_EQ(lImp.size(), 1u);
		// The impulse goes to the chosen child, here the second one, with the controller as
		// sender.
		EXPECT_EQ(lImp[0].m_iObj, l[1]);
		EXPECT_EQ(lImp[0].m_Param0, 1);
		EXPECT_EQ(lImp[0].m_iSender, p->m_iObject);
	}
	// All occupied: nothing moves, the answer is still 1.
	Occupier(CVec3Dfp32(200, 0, 20));
	R::ms_lReceived.clear();
	S()->Object_SetPosition(iMover, CVec3Dfp32(0, 500, 0));
	EXPECT_EQ(Teleport(p, "$activator", iMover), 1);
	EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(0, 500, 0));
	EXPECT_TRUE(R::Of(OBJMSG_IMPULSE).empty());
}

TEST_F(TeleportAndPOI, ANamedTargetThatSelectsNothingAnswersZero)
{
	CWObject_TeleportController* p = Controller(CVec3Dfp32(0, 0, 0));
	ASSERT_TRUE(p);
	// Pushes and pops once to learn which number the next selection gets. The same number after
	// the call proves that the controller popped what it pushed, also on the path where nothing
	// was found.
	const int nSel = S()->Selection_PushEmpty();
	S()->Selection_Pop();
	EXPECT_EQ(Teleport(p, "Nobody", 0), 0);
	// The selection stack is as it was.
	EXPECT_EQ(S()->Selection_PushEmpty(), nSel);
	S()->Selection_Pop();
}

TEST_F(TeleportAndPOI, WithoutChildrenTheControllersOwnSpotIsUsed)
{
	CWObject_TeleportController* p = Controller(CVec3Dfp32(40, 50, 60));
	ASSERT_TRUE(p);
	const int iMover = Recorder(S(), "Mover", CVec3Dfp32(0, 500, 0));
	EXPECT_EQ(Teleport(p, "Mover", 0), 1);
	// With no child to choose, the mover lands on the controller's own position, and no impulse is
	// sent because no child was used.
	EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(40, 50, 60));
	EXPECT_TRUE(R::Of(OBJMSG_IMPULSE).empty());
}

TEST_F(TeleportAndPOI, APointOfInterestIsNoticedOnce)
{
	CWObject_PointOfInterest* p = As<CWObject_PointOfInterest>(Spawn("PointOfInterest", {{"INTRESTSOUND", "7"}}));
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_InterestSound, 7);
	// Compared as a whole and not by mask, so any further object flag would fail the test.
	EXPECT_EQ(p->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_POI);
	EXPECT_EQ(p->m_PhysState.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION);
	EXPECT_EQ(p->m_PhysState.m_nPrim, 0);
	// The first notice is answered with 1 and changes the object's state; each later one gets 0.
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_POI_NOTICE)), 1);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_POI_NOTICE)), 0);
	EXPECT_EQ(p->OnMessage(CWObject_Message(OBJMSG_POI_NOTICE)), 0);
	EXPECT_FALSE(ConsoleHas("\xA7" "cf80WARNING: Unable to set POI physics state."));
	// From here the server refuses physics states. The object is still created and only the
	// warning tells of it, so the check that the warning is absent has to stand before this line.
	m_spSys->m_bRefusePhysics = true;
	ASSERT_TRUE(Spawn("PointOfInterest") > 0);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: Unable to set POI physics state."));
}
