// Client creatures: behaviour objects that move a client copy and adjust how it is
// drawn, frame by frame on each client, without further network traffic. CCreature is
// the base every such behaviour derives from; CBloodTraces throws a blood drop along a
// ballistic path until it hits something that is not a character.
//
// The behaviour lives in one of the copy's client-object slots and dies with it. Main
// thread only.
#ifndef WOBJ_CREATURES_H
#define WOBJ_CREATURES_H

#include "WObjCore.h"
#include "WObj_Weapons/WObj_AttachModel.h"

class CWorld_Client;
class CXR_AnimStateRec;

enum
{
	OBJMSG_CREATURE_CREATE = 0x3006,     // client: the behaviour of the copy, or 0
	OBJMSG_CREATURE_RENDERSTATE = 0x3004, // client: fill the render state of the attached model
};

class CCreature : public CReferenceCount
{
public:
	CWObject_Client* m_pObj;   // the copy it animates; the copy owns the behaviour
	CWorld_Client* m_pWClient; // not owned

	enum
	{
		// The copy's client-object slot that holds the behaviour. Slot 0 carries the
		// effect model's replicated client data on every attached model, so the
		// behaviour takes the last slot.
		CLIENTOBJ = CWObject_CoreData::NUMCLIENTOBJ - 1,
	};

	CCreature() : m_pObj(nullptr), m_pWClient(nullptr) {}
	virtual void Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient)
	{
		m_pObj = _pObj;
		m_pWClient = _pWClient;
	}
	virtual void Refresh(CWObject_Client* _pObj, CWorld_Client* _pWClient) = 0;
	virtual void AdjustRenderState(CXR_AnimStateRec* _pAnimState, fp32 _Param) { (void)_pAnimState, (void)_Param; }

	// The copy's behaviour: none on a client whose mode is exactly 2; the one in the
	// behaviour slot; otherwise the copy's class is asked to make one
	// (OBJMSG_CREATURE_CREATE), which is attached and stored and first found by the next
	// call.
	static CCreature* Get(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

class CBloodTraces : public CCreature
{
public:
	enum
	{
		MAXSTEP = 100, // the longest step a drop takes in one refresh
	};
	CVec3Dfp32 m_Pos;
	CVec3Dfp32 m_Velocity;
	bool m_bFlying;
	fp32 m_Spread;
	fp32 m_Step;
	fp32 m_Gravity;
	fp32 m_MarkSize;
	fp32 m_MarkValue;
	int32 m_MarkSurface;

	CBloodTraces();
	// From the copy: its position, and its forward axis spread by the fixed random
	// entries 0-2; one of the "bloodpoola" surfaces.
	void Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient) override;
	// One step of the drop while it flies.
	void Refresh(CWObject_Client* _pObj, CWorld_Client* _pWClient) override;
	// The target of the next step from _Pos at _Velocity and _Step: a step longer than
	// 100 units is shortened to 100 along the velocity.
	static CVec3Dfp32 StepTarget(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Velocity, fp32 _Step);
};

// An attached model whose visible behaviour runs only on the clients: each client copy
// gets a behaviour (CCreature) that moves it and adjusts its rendering. On the server it
// does no work of its own: it neither hurts what it is attached to nor counts down the
// effect model's lifetime.
class CWObject_ClientCreature : public CWObject_AttachModel
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnRefresh() override;

	// Nothing while the client mode has bit 0x2; otherwise the behaviour's step.
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// 0x3006: no behaviour of its own. 0x3004: the attached model's render state, then the
	// behaviour's adjustment (answered 1 only when there is a behaviour). Anything else
	// goes to the attached model.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// A rat: a client creature as it stands.
class CWObject_Rat : public CWObject_ClientCreature
{
	MRTC_DECLARE_WOBJECT;
};

// A blood drop thrown by its client behaviour (CBloodTraces).
class CWObject_Blood : public CWObject_ClientCreature
{
	MRTC_DECLARE_WOBJECT;

public:
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	// The attached model's resources and the surface "wmtest".
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	// 0x3006 makes a CBloodTraces; the rest is the client creature's.
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

#endif
