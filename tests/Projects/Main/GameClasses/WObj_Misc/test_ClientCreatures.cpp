// The client creatures' world objects: on the server they do nothing of their own (no
// lifetime countdown); on a client the blood object's copy gets its drop behaviour on
// the first refresh and runs it from the next, the plain creature and the rat never get
// one, and the client mode decides whether behaviours are made and run.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Creatures.h"

#include "XRAnimState.h"

using namespace NSysTest;

namespace
{
class ClientCreatures : public CSystemWorld
{
public:
	CWObject_Client* CopyOf(const char* _pClass)
	{
		const int iObj = Spawn(_pClass, {{"MODEL", "Plain"}});
		return iObj > 0 ? Copy(iObj) : nullptr;
	}
	void ClientRefresh(CWObject_Client* _pCopy) { _pCopy->m_pRTC->m_pfnOnClientRefresh(_pCopy, C()); }
	mint RenderState(CWObject_Client* _pCopy, CXR_AnimStateRec& _State)
	{
		CExtModelAnimStateQuery Query = {&_State, 0.5f};
		CWObject_Message Msg(OBJMSG_CREATURE_RENDERSTATE, 0);
		Msg.m_pData = &Query;
		Msg.m_DataSize = int32(sizeof(Query));
		return _pCopy->m_pRTC->m_pfnOnClientMessage(_pCopy, C(), Msg);
	}
	static CBloodTraces* Drop(CWObject_Client* _pCopy)
	{
		return dynamic_cast<CBloodTraces*>(_pCopy->m_lspClientObj[CCreature::CLIENTOBJ].Get());
	}
};
} // namespace

TEST_F(ClientCreatures, TheServerRunsNoLifetime)
{
	const int iObj = Spawn("ClientCreature", {{"MODEL", "Plain"}, {"DURATION", "0.1"}});
	const int iExt = Spawn("Ext_Model", {{"MODEL", "Plain"}, {"DURATION", "0.1"}});
	ASSERT_GT(iObj, 0);
	ASSERT_GT(iExt, 0);
	for (int Tick = 1; Tick <= 10; Tick++)
	{
		SetTick(Tick);
		if (CWObject* pExt = Obj(iExt))
			pExt->OnRefresh();
		Obj(iObj)->OnRefresh();
	}
	EXPECT_TRUE(Obj(iObj));
	EXPECT_FALSE(Obj(iExt)) << "the effect model itself does time out";
}

TEST_F(ClientCreatures, BloodGetsItsDropOnTheFirstRefreshAndThrowsItFromTheNext)
{
	CWObject_Client* pCopy = CopyOf("Blood");
	ASSERT_TRUE(pCopy);
	pCopy->m_Pos.Unit();
	pCopy->m_Pos.SetRow(0, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	ClientRefresh(pCopy);
	CBloodTraces* pDrop = Drop(pCopy);
	ASSERT_TRUE(pDrop);
	EXPECT_TRUE(pDrop->m_bFlying);
	EXPECT_EQ(pDrop->m_Pos.z, 0.0f) << "a behaviour made now first runs on the next call";
	ClientRefresh(pCopy);
	EXPECT_EQ(Drop(pCopy), pDrop);
	EXPECT_GT(pDrop->m_Pos.z, 0.0f);
	// The effect model's replicated data keeps its own slot.
	EXPECT_TRUE(dynamic_cast<CWObject_Ext_Model::CClientData*>(pCopy->m_lspClientObj[0].Get()));

	// The render request fills the attached model's state and answers for the behaviour.
	CXR_AnimStateRec State;
	EXPECT_EQ(RenderState(pCopy, State), 1);
	EXPECT_FLOAT_EQ(State.m_AnimTime0, 0.5f);
}

TEST_F(ClientCreatures, ThePlainCreatureAndTheRatHaveNoBehaviour)
{
	// Both spawned before the client closes the mapping to new names.
	const int iCreature = Spawn("ClientCreature", {{"MODEL", "Plain"}});
	const int iRat = Spawn("Rat", {{"MODEL", "Plain"}});
	for (const int iObj : {iCreature, iRat})
	{
		const char* pClass = (iObj == iCreature) ? "ClientCreature" : "Rat";
		ASSERT_GT(iObj, 0) << pClass;
		CWObject_Client* pCopy = Copy(iObj);
		ASSERT_TRUE(pCopy) << pClass;
		ClientRefresh(pCopy);
		ClientRefresh(pCopy);
		EXPECT_FALSE(pCopy->m_lspClientObj[CCreature::CLIENTOBJ].Get()) << pClass;
		CXR_AnimStateRec State;
		EXPECT_EQ(RenderState(pCopy, State), 0) << pClass;
		EXPECT_FLOAT_EQ(State.m_AnimTime0, 0.5f) << "the attached model's state is still filled";
	}
}

TEST_F(ClientCreatures, TheClientModeDecides)
{
	// Mode 2 (the light mirror): never a behaviour, whatever asks.
	CWObject_Client* pCopy = CopyOf("Blood");
	ASSERT_TRUE(pCopy);
	C()->m_Mode = CWorld_Client::MODE_LIGHT;
	CXR_AnimStateRec State;
	ClientRefresh(pCopy);
	EXPECT_EQ(RenderState(pCopy, State), 0);
	EXPECT_EQ(RenderState(pCopy, State), 0);
	EXPECT_FALSE(Drop(pCopy));

	// Bit 0x2 with other bits: refresh does nothing, render requests make and use one.
	C()->m_Mode = CWorld_Client::MODE_LIGHT | 0x1;
	ClientRefresh(pCopy);
	EXPECT_FALSE(Drop(pCopy));
	EXPECT_EQ(RenderState(pCopy, State), 0);
	ASSERT_TRUE(Drop(pCopy));
	EXPECT_EQ(RenderState(pCopy, State), 1);
	const CVec3Dfp32 Pos = Drop(pCopy)->m_Pos;
	ClientRefresh(pCopy);
	EXPECT_TRUE(Drop(pCopy)->m_Pos.AlmostEqual(Pos, 0.0f));
}
