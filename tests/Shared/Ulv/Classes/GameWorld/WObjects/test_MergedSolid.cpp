// Merged solids: the children they stand in for at world spawn (unnamed movers that do
// not wait for their spawn and unnamed debris, nothing else), the break by an impulse
// or a spawn, the messages passed on to every child (twice for an impulse with
// FADEWHENDESTROY) and the fade that removes the solid.
#include "HookSupport.h"

#include <string>

using namespace NHookTest;
using NAttachTest::R;

namespace
{
class MergedSolids : public HookWorld
{
public:
	int m_iSolid = 0;
	int m_iMover = 0, m_iNamedMover = 0, m_iWaiting = 0, m_iDebris = 0, m_iNamedDebris = 0, m_iRecorder = 0,
		m_iStranger = 0;

	// A solid with one child of each kind, and an unnamed mover that is not its child.
	CWObject_MergedSolid* Build(const NSysTest::CKeyList& _lKeys)
	{
		NSysTest::CKeyList lKeys = _lKeys;
		lKeys.push_back({"TARGETNAME", "solid"});
		lKeys.push_back({"MODEL", "Box"});
		m_iSolid = Spawn("MergedSolid", lKeys);
		m_iMover = Spawn("Attach", {{"PARENT", "solid"}});
		m_iNamedMover = Spawn("Attach", {{"PARENT", "solid"}, {"TARGETNAME", "door"}});
		m_iWaiting = Spawn("Attach", {{"PARENT", "solid"}, {"FLAGS", "waitspawn"}});
		m_iDebris = Spawn("SemiPhysics", {{"PARENT", "solid"}});
		m_iNamedDebris = Spawn("SemiPhysics", {{"PARENT", "solid"}, {"TARGETNAME", "shard"}});
		m_iRecorder = Spawn("MsgRecorder", {{"PARENT", "solid"}});
		m_iStranger = Spawn("Attach", {});
		SpawnWorld();
		CWObject_MergedSolid* pSolid = As<CWObject_MergedSolid>(m_iSolid);
		EXPECT_TRUE(pSolid);
		EXPECT_EQ(S()->Object_GetParent(m_iRecorder), m_iSolid);
		return pSolid;
	}
	bool Hidden(int _iObj)
	{
		const uint32 Flags = Obj(_iObj)->m_ClientFlags;
		return (Flags & CWO_CLIENTFLAGS_INVISIBLE) && (Flags & CWO_CLIENTFLAGS_NOREFRESH);
	}
	bool Visible(int _iObj) { return !(Obj(_iObj)->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE); }
	static int Count(int _Msg) { return int(R::Of(_Msg).size()); }
};
} // namespace

TEST_F(MergedSolids, OnlyUnnamedMoversAndDebrisAreMerged)
{
	CWObject_MergedSolid* pSolid = Build({});
	EXPECT_TRUE(pSolid->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	EXPECT_TRUE(pSolid->m_bMerged);
	EXPECT_TRUE(Hidden(m_iMover));
	EXPECT_TRUE(Hidden(m_iDebris));
	for (const int iObj : {m_iNamedMover, m_iNamedDebris, m_iRecorder, m_iStranger})
		EXPECT_TRUE(Visible(iObj)) << iObj;
	EXPECT_NE(pSolid->m_iModel[0], 0);
}

TEST_F(MergedSolids, AnImpulseBreaksTheSolidUpIntoItsChildren)
{
	CWObject_MergedSolid* pSolid = Build({});
	R::ms_lReceived.clear();
	EXPECT_EQ(Impulse(m_iSolid, 1), 1);
	EXPECT_FALSE(pSolid->m_bMerged);
	EXPECT_EQ(pSolid->m_iModel[0], 0);
	EXPECT_TRUE(pSolid->m_DirtyMask & CWO_DIRTYMASK_MODEL);
	for (const int iObj : {m_iMover, m_iDebris, m_iNamedMover, m_iNamedDebris})
		EXPECT_TRUE(Visible(iObj)) << iObj;
	EXPECT_FALSE(Obj(m_iMover)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	// The waiting mover was never merged: its own waitspawn still hides it.
	EXPECT_FALSE(Visible(m_iWaiting));
	// Each child is told once.
	EXPECT_EQ(Count(OBJMSG_IMPULSE), 1);
	// Without a fade the solid stays.
	Tick(300);
	EXPECT_EQ(Obj(m_iSolid), pSolid);
}

TEST_F(MergedSolids, ASpawnAlsoBreaksItAndTheOtherMessagesArePassedOn)
{
	CWObject_MergedSolid* pSolid = Build({});
	R::ms_lReceived.clear();
	// A model or model-flag change goes to the children, the solid stays merged.
	for (const int Msg : {int(OBJSYSMSG_SETMODEL), int(OBJMSG_MODEL_SETFLAGS)})
	{
		EXPECT_EQ(Send(m_iSolid, Msg, 0, 0), 1);
		EXPECT_EQ(Count(Msg), 1) << Msg;
		EXPECT_TRUE(pSolid->m_bMerged) << Msg;
	}
	EXPECT_NE(pSolid->m_iModel[0], 0);
	EXPECT_EQ(Send(m_iSolid, OBJMSG_SPAWN), 1);
	EXPECT_EQ(Count(OBJMSG_SPAWN), 1);
	EXPECT_FALSE(pSolid->m_bMerged);
	EXPECT_EQ(pSolid->m_iModel[0], 0);
	EXPECT_TRUE(Visible(m_iMover));
	EXPECT_TRUE(Visible(m_iDebris));
	// The spawn also reached the waiting mover.
	EXPECT_TRUE(Visible(m_iWaiting));
}

TEST_F(MergedSolids, AFadingSolidTellsItsChildrenTwiceAndGoes)
{
	CWObject_MergedSolid* pSolid = Build({{"FADEWHENDESTROY", "1"}});
	EXPECT_EQ(pSolid->m_FadeCounter, 200);
	R::ms_lReceived.clear();
	Impulse(m_iSolid, 1);
	EXPECT_EQ(Count(OBJMSG_IMPULSE), 2);
	EXPECT_TRUE(pSolid->m_ClientFlags & CWO_CLIENTFLAGS_ENGINEPATH_FADING);
	EXPECT_FALSE(pSolid->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	EXPECT_FALSE(pSolid->m_bMerged);
	// 200 refreshes later it is gone; a second impulse does not restart the count.
	Tick(100);
	Impulse(m_iSolid, 1);
	EXPECT_EQ(Count(OBJMSG_IMPULSE), 4);
	Tick(99);
	ASSERT_EQ(Obj(m_iSolid), pSolid);
	Tick();
	EXPECT_EQ(Obj(m_iSolid), nullptr);
}
