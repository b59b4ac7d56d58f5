// Fire, gibs, toggles and markers: the fire's start tick and rendering, the toggle's
// looks and collision per impulse, the directional point, and the client-side gib, its
// blood drops and the client marker with their lifetimes.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include "XRAnimState.h"

using namespace NSysTest;

namespace
{
// Fixture for server objects and for objects that live only on the client. The latter are stepped
// by calling their class's execute function directly, so a test decides how many steps run and
// when the client's tick moves.
class FireGibs : public CSystemWorld
{
public:
	// The client-execute objects of the class record _pRTC.
	int CountExecute(MRTC_RuntimeClass_WObject* _pRTC)
	{
		int n = 0;
		// Client-only objects are numbered after the copies of server objects, so the count starts
		// there. Comparing the class record itself leaves out derived classes.
		for (int i = C()->Object_GetNumCopies(); i < C()->Object_GetNumObjects(); i++)
			if (CWObject_Client* pObj = C()->ClientObject_Get(i))
				n += pObj->m_pRTC == _pRTC;
		return n;
	}
	// The map knows the client classes before the client closes it to new names.
	void IncludeClientClasses()
	{
		// Must run before the first use of C(), which creates the client and closes the mapping. A
		// class or model name first asked for after that could no longer be added.
		for (const char* pClass : {"Gib", "GibBlood", "ClientCoordSys"})
			S()->GetMapData()->GetResourceIndex_Class(pClass);
		ModelIndex("GIB1");
		ModelIndex("Sprite:S_Blood1");
	}
	int NewClientObject(const char* _pClass, const CVec3Dfp32& _Pos)
	{
		return C()->ClientObject_Create(_pClass, NServerTest::At(_Pos.x, _Pos.y, _Pos.z));
	}
};
} // namespace

// Bit 0 of m_iAnim1 says that the fire burns, and m_iAnim0 holds its start tick. WAITSPAWN leaves
// the bit clear, and the copy then draws nothing. The impulse at tick 5 lights the fire; the one
// at tick 9 must not move the start, or the animation would jump back.
TEST_F(FireGibs, FireKeepsTheStartTickOfTheFirstImpulse)
{
	CWObject* pBurning = Obj(Spawn("FireExt", {{"MODEL", "Fire"}}));
	ASSERT_TRUE(pBurning);
	EXPECT_EQ(pBurning->m_iAnim0, 0);
	EXPECT_EQ(pBurning->m_iAnim1, 1);

	const int iFire = Spawn("FireExt", {{"MODEL", "Fire"}, {"WAITSPAWN", "1"}});
	CWObject* pFire = Obj(iFire);
	EXPECT_EQ(pFire->m_iAnim1 & 1, 0);
	SetTick(5);
	EXPECT_TRUE(Render(Copy(iFire)).empty());
	EXPECT_EQ(pFire->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1)), 1);
	SetTick(9);
	pFire->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 2));
	EXPECT_EQ(pFire->m_iAnim0, 5);
	EXPECT_EQ(pFire->m_iAnim1 & 1, 1);
	EXPECT_NE(pFire->m_DirtyMask & CWO_DIRTYMASK_ANIM, 0u);

	// Drawn from its start: (9 - 5) ticks.
	C()->m_RenderTime = 0.0f;
	// Four ticks of 0.05 s give 0.2 s; the render time of 0 adds no part of a tick.
	const auto& lModels = Render(Copy(iFire));
	ASSERT_EQ(lModels.size(), 1u);
	EXPECT_NEAR(lModels[0].m_AnimState.m_AnimTime0, 0.2f, 1e-5f);
	EXPECT_EQ(lModels[0].m_AnimState.m_Anim0, 5);
}

// Each IMPULSE key ties a number to a look: "none" removes model and collision, "bspmodel" brings
// both back, and another name is taken as a model. IMPULSE01 reads as number 1 and so collides
// with IMPULSE1.
TEST_F(FireGibs, ToggleLooksAndCollisionPerImpulse)
{
	CWObject_Model_Toggle* pToggle = As<CWObject_Model_Toggle>(Spawn("Model_Toggle", {{"BSPMODELINDEX", "1"},
		{"IMPULSE1", "none"}, {"IMPULSE2", "bspmodel"}, {"IMPULSE01", "Box"}, {"IMPULSE4", "Box"}}));
	ASSERT_TRUE(pToggle);
	// The default is kept apart from m_iModel[0], which impulse 1 clears; impulse 2 could not
	// restore the look otherwise.
	const int iDefault = pToggle->m_iDefaultBSPModel;
	ASSERT_NE(iDefault, 0);
	EXPECT_EQ(pToggle->m_iModel[0], iDefault);

	EXPECT_EQ(pToggle->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1)), 1);
	EXPECT_EQ(pToggle->m_iModel[0], 0);
	EXPECT_EQ(pToggle->m_PhysState.m_nPrim, 0);

	EXPECT_EQ(pToggle->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 2)), 1);
	EXPECT_EQ(pToggle->m_iModel[0], iDefault);
	EXPECT_EQ(pToggle->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pToggle->m_PhysState.m_ObjectFlags, 0x1006);
	EXPECT_EQ(pToggle->m_PhysState.m_PhysFlags, 3);

	// A number not in the list changes nothing.
	EXPECT_EQ(pToggle->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 3)), 1);
	EXPECT_EQ(pToggle->m_iModel[0], iDefault);
	EXPECT_EQ(pToggle->m_PhysState.m_nPrim, 1);

	// A model name shows that model without collision.
	pToggle->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 4));
	EXPECT_EQ(pToggle->m_iModel[0], ModelIndex("Box"));
	EXPECT_EQ(pToggle->m_PhysState.m_nPrim, 0);
	// Of two keys with the number 1 (IMPULSE1, IMPULSE01) only the first is used.
	pToggle->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1));
	EXPECT_EQ(pToggle->m_iModel[0], 0);

	CWObject* pRotating = Obj(Spawn("Model_Toggle", {{"MODEL", "Box"}, {"ROTATE", "1"}}));
	EXPECT_NE(pRotating->m_PhysState.m_ObjectFlags & 0x100, 0);
	EXPECT_EQ(Render(Copy(pRotating->m_iObject)).size(), 1u);
}

TEST_F(FireGibs, DirectionalPoint)
{
	CWObject* pPoint = Obj(Spawn("DirectionalPoint"));
	ASSERT_TRUE(pPoint);
	EXPECT_EQ(pPoint->m_Data[0], -1);
	EXPECT_NE(pPoint->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

// m_Data[6] counts the steps in a row without movement: it is 0 after a moving step and climbs to
// 5 here, when the gib comes to rest for good. Its age is measured by the client's tick instead,
// so the nine steps before the tick moves do not age it.
TEST_F(FireGibs, GibBleedsWhileMovingRestsAndIsRemovedAt120)
{
	IncludeClientClasses();
	const int iGib = NewClientObject("Gib", CVec3Dfp32(0.0f, 0.0f, 100.0f));
	ASSERT_GT(iGib, 0);
	CWObject_Client* pGib = C()->ClientObject_Get(iGib);
	ASSERT_TRUE(pGib);
	EXPECT_EQ(pGib->m_iModel[0], ModelIndex("GIB1"));
	EXPECT_EQ(pGib->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pGib->m_PhysState.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_SPHERE);
	EXPECT_FLOAT_EQ(pGib->m_MoveParam[1], 0.4f);

	// Moving 30 units a tick sheds a drop.
	C()->Object_SetVelocity(iGib, CVec3Dfp32(30.0f, 0.0f, 1.0f));
	CWObject_Gib::OnClientExecute(pGib, C());
	EXPECT_EQ(CountExecute(&CWObject_GibBlood::m_RuntimeClass), 1);
	EXPECT_EQ(pGib->m_Data[6], 0);

	// Held still (as on a floor) for five ticks: the velocity is cleared, no more drops.
	const int nDrops = CountExecute(&CWObject_GibBlood::m_RuntimeClass);
	for (int i = 1; i <= 5; i++)
	{
		// Set again before each step, so that every step begins without movement and the count
		// rises by one.
		C()->Object_SetVelocity(iGib, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		CWObject_Gib::OnClientExecute(pGib, C());
		EXPECT_EQ(pGib->m_Data[6], i);
	}
	EXPECT_EQ(pGib->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Rest = pGib->m_Pos.GetRow(3);
	// These steps run without the velocity being reset by the test, so the gib has to stay in
	// place on its own.
	for (int i = 0; i < 3; i++)
		CWObject_Gib::OnClientExecute(pGib, C());
	EXPECT_EQ(pGib->m_Pos.GetRow(3), Rest);
	EXPECT_EQ(CountExecute(&CWObject_GibBlood::m_RuntimeClass), nDrops);

	// Still removed by age.
	C()->m_GameTick += 120;
	// At an age of exactly 120 the gib is still there; 121 is the first age that removes it.
	CWObject_Gib::OnClientExecute(pGib, C());
	EXPECT_TRUE(C()->ClientObject_Get(iGib));
	C()->m_GameTick += 1;
	CWObject_Gib::OnClientExecute(pGib, C());
	// The freed index may be empty or already belong to an object of another class; both count as
	// removed.
	EXPECT_FALSE(C()->ClientObject_Get(iGib) && C()->ClientObject_Get(iGib)->m_pRTC == &CWObject_Gib::m_RuntimeClass);
}

TEST_F(FireGibs, GibBloodAndMarkerLifetimes)
{
	IncludeClientClasses();
	const int iBlood = NewClientObject("GibBlood", CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ASSERT_GT(iBlood, 0);
	CWObject_Client* pBlood = C()->ClientObject_Get(iBlood);
	EXPECT_EQ(pBlood->m_iAnim0, 32);
	EXPECT_EQ(pBlood->m_iAnim1, 8);
	// Each pass steps and then advances the tick, so the 25 steps run at ages 0 to 24. The step
	// after the loop runs at age 25 and removes the drop.
	for (int i = 0; i < 25; i++)
	{
		CWObject_GibBlood::OnClientExecute(pBlood, C());
		C()->m_GameTick++;
	}
	EXPECT_TRUE(C()->ClientObject_Get(iBlood));
	// Falling: the velocity grows by 0.1 a tick downward.
	EXPECT_NEAR(pBlood->m_PhysVelocity.z, -2.5f, 1e-4f);
	// Adding 0.1 to the speed before each move gives a fall of 0.1 x (1 + ... + 25) = 32.5. Moving
	// first would give only 30, so the limit also checks the order of the two.
	EXPECT_LT(pBlood->m_Pos.k[3][2], -30.0f);
	CWObject_GibBlood::OnClientExecute(pBlood, C());
	EXPECT_FALSE(C()->ClientObject_Get(iBlood) && C()->ClientObject_Get(iBlood)->m_pRTC == &CWObject_GibBlood::m_RuntimeClass);

	const int iMark = NewClientObject("ClientCoordSys", CVec3Dfp32(0.0f, 0.0f, 0.0f));
	ASSERT_GT(iMark, 0);
	CWObject_Client* pMark = C()->ClientObject_Get(iMark);
	EXPECT_EQ(pMark->m_iModel[0], ModelIndex("GIB1"));
	// The tick does not move in this loop, so the marker's life is counted in steps, unlike the
	// gib's: it survives 100 and goes on the next one.
	for (int i = 0; i < 100; i++)
		CWObject_ClientCoordSys::OnClientExecute(pMark, C());
	EXPECT_TRUE(C()->ClientObject_Get(iMark));
	CWObject_ClientCoordSys::OnClientExecute(pMark, C());
	EXPECT_FALSE(C()->ClientObject_Get(iMark) && C()->ClientObject_Get(iMark)->m_pRTC == &CWObject_ClientCoordSys::m_RuntimeClass);
}

// Each impact keeps four fifths of the spin: 0.5, 0.4, 0.32. m_Data[3] to m_Data[5] hold the last
// stain's position as whole numbers, starting at the place of creation. The first impact is
// therefore at distance 0 and leaves no stain, while the one 30 units away does.
TEST_F(FireGibs, GibImpactSlowsItsSpinAndStainsOnlyFarFromTheLastStain)
{
	IncludeClientClasses();
	const int iGib = NewClientObject("Gib", CVec3Dfp32(0.0f, 0.0f, 100.0f));
	ASSERT_GT(iGib, 0);
	CWObject_Client* pGib = C()->ClientObject_Get(iGib);
	C()->Object_SetRotVelocity(iGib, CAxisRotfp32(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.5f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CCollisionInfo Info;
	Info.Clear();
	Info.m_bIsValid = true;
	Info.m_Pos = CVec3Dfp32(0.0f, 0.0f, 88.0f);
	Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	CWObject_Message Msg(OBJSYSMSG_COLLISION);
	// The message only points at the local record, so Info has to outlive the calls that use it.
	Msg.m_pData = &Info;
	EXPECT_EQ(CWObject_Gib::OnClientMessage(pGib, C(), Msg), 0);
	EXPECT_FLOAT_EQ(pGib->m_PhysRotVelocity.m_Angle, 0.4f);
	// Still at its first stain: no new one.
	EXPECT_EQ(pGib->m_Data[5], 100);
	C()->ClientObject_SetPosition(iGib, CVec3Dfp32(30.0f, 0.0f, 100.0f));
	CWObject_Gib::OnClientMessage(pGib, C(), Msg);
	EXPECT_FLOAT_EQ(pGib->m_PhysRotVelocity.m_Angle, 0.32f);
	EXPECT_EQ(pGib->m_Data[3], 30);
	// Without a collision record only the spin changes.
	Msg.m_pData = nullptr;
	// 60 units from the last stain is far enough for a new one, so an unchanged m_Data[3] can only
	// be due to the absent record.
	C()->ClientObject_SetPosition(iGib, CVec3Dfp32(90.0f, 0.0f, 100.0f));
	CWObject_Gib::OnClientMessage(pGib, C(), Msg);
	EXPECT_EQ(pGib->m_Data[3], 30);
}
