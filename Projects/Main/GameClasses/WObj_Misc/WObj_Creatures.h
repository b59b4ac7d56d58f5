// Client creatures: behaviour objects that move a client copy and adjust how it is
// drawn, frame by frame on each client, without further network traffic. CCreature is
// the base every such behaviour derives from; CBloodTraces throws a blood drop along a
// ballistic path until it hits something that is not a character.
//
// The behaviour lives in the copy's first client-object slot and dies with it. Main
// thread only.
#ifndef WOBJ_CREATURES_H
#define WOBJ_CREATURES_H

#include "WObjCore.h"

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

	CCreature() : m_pObj(nullptr), m_pWClient(nullptr) {}
	virtual void Attach(CWObject_Client* _pObj, CWorld_Client* _pWClient)
	{
		m_pObj = _pObj;
		m_pWClient = _pWClient;
	}
	virtual void Refresh(CWObject_Client* _pObj, CWorld_Client* _pWClient) = 0;
	virtual void AdjustRenderState(CXR_AnimStateRec* _pAnimState, fp32 _Param) { (void)_pAnimState, (void)_Param; }

	// The copy's behaviour: none on a client whose mode is exactly 2; the one in the
	// first client-object slot; otherwise the copy's class is asked to make one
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

#endif
